// Keys never linger: Init wipes the caller's argument, replies carry no key,
// and after Shutdown no copy of a key's digits is left anywhere in the
// process's memory. The keys are random and this test never holds them in
// plain form: it keeps them masked and matches memory against the mask.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine_fixture.h"

namespace tavrin::reliability {
namespace {

constexpr unsigned char kMask = 0x5A;

// A random key of `digits` decimal digits, kept masked.
struct MaskedKey {
    explicit MaskedKey(std::size_t digits) : masked(digits) {
        for (auto& m : masked)
            m = static_cast<unsigned char>(('0' + randombytes_uniform(10)) ^ kMask);
    }
    EngineArg Arg() const {
        EngineArg arg(masked.size(), u'\0');
        for (std::size_t i = 0; i < masked.size(); ++i) arg[i] = masked[i] ^ kMask;
        return arg;
    }
    // Whether `bytes` holds the key as ASCII (step 1) or UTF-16LE (step 2) at `at`.
    bool At(const unsigned char* bytes, std::size_t size, std::size_t at, std::size_t step) const {
        if (at + masked.size() * step > size) return false;
        for (std::size_t i = 0; i < masked.size(); ++i) {
            if (bytes[at + i * step] != (masked[i] ^ kMask)) return false;
            if (step == 2 && bytes[at + i * step + 1] != 0) return false;
        }
        return true;
    }
    bool In(const std::u16string& text) const {
        return text.size() >= masked.size() && [&] {
            for (std::size_t at = 0; at + masked.size() <= text.size(); ++at) {
                std::size_t i = 0;
                while (i < masked.size() && text[at + i] == (masked[i] ^ kMask)) ++i;
                if (i == masked.size()) return true;
            }
            return false;
        }();
    }
    std::vector<unsigned char> masked;
};

struct ScanResult {
    std::size_t ascii = 0, utf16 = 0;
    std::uint64_t bytesScanned = 0;
    bool canaryFound = false;
};

// Reads every mapping of this process through /proc/self/mem (which also
// reaches pages the process itself made inaccessible) and counts where the
// key appears. The scan's own buffer is left out.
ScanResult ScanMemory(const MaskedKey& key, const MaskedKey& canary) {
    ScanResult result;
    constexpr std::size_t kChunk = 1 << 20;
    constexpr std::size_t kOverlap = 32;
    void* mapped =
        mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return result;
    auto* buffer = static_cast<unsigned char*>(mapped);
    const int mem = open("/proc/self/mem", O_RDONLY);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode >> name;
        if (name == "[vvar]" || name == "[vsyscall]" || name == "[vvar_vclock]") continue;
        const auto dash = range.find('-');
        const std::uint64_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (begin == reinterpret_cast<std::uintptr_t>(buffer)) continue;
        if (end - begin > (1ull << 30)) continue;  // sanitizer shadow and reserved space
        for (std::uint64_t at = begin; at < end; at += kChunk - kOverlap) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - at));
            const ssize_t got = pread(mem, buffer, want, static_cast<off_t>(at));
            if (got <= 0) break;
            result.bytesScanned += static_cast<std::uint64_t>(got);
            for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
                if (key.At(buffer, got, i, 1)) ++result.ascii;
                if (key.At(buffer, got, i, 2)) ++result.utf16;
                if (canary.At(buffer, got, i, 1)) result.canaryFound = true;
            }
            if (static_cast<std::size_t>(got) < want || want < kChunk) break;
        }
    }
    close(mem);
    munmap(mapped, kChunk);
    return result;
}

class SecretsTest : public test::EngineTest {};

TEST_F(SecretsTest, InitWipesTheArgumentWhateverTheOutcome) {
    const MaskedKey text(8), binary(9);
    for (auto [op, arg, expectOk] :
         {std::tuple{&EncryptionEngine::TextInit, text.Arg(), true},
          std::tuple{&EncryptionEngine::BinaryInit, binary.Arg(), true},
          std::tuple{&EncryptionEngine::TextInit, binary.Arg(), false},
          std::tuple{&EncryptionEngine::BinaryInit, text.Arg() + u"x", false}}) {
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
    for (std::size_t i = 0; i < plainCanary.size(); ++i) plainCanary[i] = canary.masked[i] ^ kMask;

    {
        EngineArg arg = text.Arg();
        ASSERT_EQ(NewEngine()->TextInit(arg), 0);
        arg = binary.Arg();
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
        std::cout << "while keyed: text key seen " << keyed.ascii << " times as ASCII, "
                  << keyed.utf16 << " as UTF-16 (guarded memory included), "
                  << keyed.bytesScanned / (1 << 20) << " MiB scanned\n";

        EngineArg none;
        ASSERT_EQ(NewEngine()->Shutdown(none), 0);
    }
    for (const MaskedKey* key : {&text, &binary}) {
        const ScanResult after = ScanMemory(*key, canary);
        EXPECT_TRUE(after.canaryFound);
        EXPECT_EQ(after.ascii, 0u) << key->masked.size() << "-digit key left as ASCII";
        EXPECT_EQ(after.utf16, 0u) << key->masked.size() << "-digit key left as UTF-16";
        std::cout << "after Shutdown: " << key->masked.size() << "-digit key seen "
                  << after.ascii + after.utf16 << " times in " << after.bytesScanned / (1 << 20)
                  << " MiB\n";
    }
    sodium_memzero(plainCanary.data(), plainCanary.size());
}

}  // namespace
}  // namespace tavrin::reliability
