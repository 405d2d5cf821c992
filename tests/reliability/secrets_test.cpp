// Keys never linger: Init wipes the caller's argument, replies carry no key,
// and after Shutdown no copy of a key's digits is left anywhere in the
// process's memory. The keys are random and this test never holds them in
// plain form: it keeps them masked and matches memory against the mask.
#include <gtest/gtest.h>

#include <sodium.h>

#include "memory_scan.h"
#include "support/engine_fixture.h"

namespace tavrin::reliability {
namespace {

class SecretsTest : public test::EngineTest {};

TEST_F(SecretsTest, InitWipesTheArgumentWhateverTheOutcome) {
    const MaskedKey text(8), binary(9);
    for (auto [op, arg, expectOk] :
         {std::tuple{&EncryptionEngine::TextInit, text.Text(), true},
          std::tuple{&EncryptionEngine::BinaryInit, binary.Text(), true},
          std::tuple{&EncryptionEngine::TextInit, binary.Text(), false},
          std::tuple{&EncryptionEngine::BinaryInit, text.Text() + u"x", false}}) {
        const auto status = (NewEngine().get()->*op)(arg);
        EXPECT_EQ(status >= 0, expectOk);
        EXPECT_TRUE(arg.empty());
    }
}

TEST_F(SecretsTest, NoCopyOfAKeyIsLeftInMemoryAfterShutdown) {
    const MaskedKey text(8), binary(9);
    // A plain copy of another random number, to show that the scan finds
    // what is there.
    const MaskedKey canary(12);
    std::vector<char> plainCanary(canary.masked.size());
    for (std::size_t i = 0; i < plainCanary.size(); ++i)
        plainCanary[i] = canary.masked[i] ^ MaskedKey::kMask;

    {
        EngineArg arg = text.Text();
        ASSERT_EQ(NewEngine()->TextInit(arg), 0);
        arg = binary.Text();
        ASSERT_EQ(NewEngine()->BinaryInit(arg), 0);
        // Use every kind of key work: tokens both ways and files of both sides.
        WriteFile("plain.txt", test::PatternBytes(100000));
        for (auto [op, argument] : {
                 std::pair{&EncryptionEngine::EncryptTextExpanded, u"c:\\plain.txt c:\\t.age"},
                 std::pair{&EncryptionEngine::DecryptTextExpanded, u"c:\\t.age c:\\t.out"},
                 std::pair{&EncryptionEngine::EncryptBinaryFileExpand, u"c:\\plain.txt c:\\b.age"},
                 std::pair{&EncryptionEngine::DecryptBinaryFile, u"c:\\b.age c:\\b.out"},
             }) {
            EngineArg a = argument;
            ASSERT_EQ((NewEngine().get()->*op)(a), 0);
            EXPECT_FALSE(text.In(a) || binary.In(a)) << "a reply holds a key";
        }
        for (auto [encrypt, decrypt] :
             {std::pair{&EncryptionEngine::EncryptText, &EncryptionEngine::DecryptText},
              std::pair{&EncryptionEngine::EncryptBinary, &EncryptionEngine::DecryptBinary}}) {
            EngineArg token = u"some text";
            ASSERT_EQ((NewEngine().get()->*encrypt)(token), 0);
            ASSERT_EQ((NewEngine().get()->*decrypt)(token), 0);
        }
        const ScanResult keyed = ScanMemory(text, canary);
        ASSERT_TRUE(keyed.canaryFound) << "the scan does not see plain memory";
        std::cout << "while keyed: text key seen " << keyed.Count(false) << " times as ASCII, "
                  << keyed.Count(true) << " as UTF-16 (guarded memory included), "
                  << keyed.bytesScanned / (1 << 20) << " MiB scanned\n";

        EngineArg none;
        ASSERT_EQ(NewEngine()->Shutdown(none), 0);
    }
    for (const MaskedKey* key : {&text, &binary}) {
        const ScanResult after = ScanMemory(*key, canary);
        EXPECT_TRUE(after.canaryFound);
        EXPECT_EQ(after.Count(false), 0u) << key->masked.size() << "-digit key left as ASCII";
        EXPECT_EQ(after.Count(true), 0u) << key->masked.size() << "-digit key left as UTF-16";
        std::cout << "after Shutdown: " << key->masked.size() << "-digit key seen "
                  << after.hits.size() << " times in " << after.bytesScanned / (1 << 20)
                  << " MiB\n";
    }
    sodium_memzero(plainCanary.data(), plainCanary.size());
}

}  // namespace
}  // namespace tavrin::reliability
