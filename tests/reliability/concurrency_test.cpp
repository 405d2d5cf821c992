// Many threads at once, each with its own instances, keying and running every
// operation on files of its own: every result must be right, and keying done
// on any thread serves all of them; and many key derivations at once stay
// within the KDF memory budget. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "age/kdf_budget.h"
#include "component/key_store.h"
#include "support/engine_fixture.h"

namespace tavrin::reliability {
namespace {

using test::EngineTest;

constexpr int kThreads = 16;

// Unset, empty, non-numeric, zero and negative values give the fallback, since atoi returns 0 for
// text without a leading number. The environment can thus lengthen a run without a rebuild.
int Rounds(const char* variable = "TAVRIN_CONCURRENCY_ROUNDS", int fallback = 3) {
    const char* text = std::getenv(variable);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Each char becomes one UTF-16 unit with no decoding, so this is right only for 7-bit text, such
// as the tags and numbers passed here.
std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

class ConcurrencyTest : public EngineTest {
  protected:
    // One thread's work; problems are collected rather than asserted, so the
    // main thread reports them all.
    void Worker(int thread, int rounds) {
        auto fail = [&](const std::string& what) {
            std::lock_guard lock(mutex_);
            problems_.push_back("thread " + std::to_string(thread) + ": " + what);
        };
        // Each call gets a new instance, so an operation succeeds only if keying done through
        // another instance reaches it. A negative status is recorded as a problem but still
        // counted; a missing instance is recorded and not counted.
        auto run = [&](std::int32_t (EncryptionEngine::*op)(EngineArg&), EngineArg& arg,
                       const char* name) {
            auto engine = CreateEncryptionEngine();
            if (!engine) {
                fail(std::string("no instance for ") + name);
                return false;
            }
            const auto status = (engine.get()->*op)(arg);
            ++operations_;
            if (status < 0) fail(std::string(name) + " gave " + std::to_string(status));
            return status >= 0;
        };
        using E = EncryptionEngine;

        // All threads key with the same two keys, so keying again while others work must not
        // disturb them. The constant is copied because the operations take a modifiable argument.
        EngineArg key = test::kTextKey;
        run(&E::TextInit, key, "TextInit");
        key = test::kBinaryKey;
        run(&E::BinaryInit, key, "BinaryInit");

        for (int round = 0; round < rounds; ++round) {
            const std::string tag = "t" + std::to_string(thread) + "r" + std::to_string(round);
            // The arguments differ between threads, so one thread's data turning up in another's
            // file would show: thread 2 in round 1 passes 71955 and 2.
            const std::string plain = test::PatternBytes(70000 + thread * 977 + round, thread);

            const std::u16string message = u"message " + Ascii(tag) + u" \u00e9\u4e2d";
            for (auto [encrypt, decrypt, name] :
                 {std::tuple{&E::EncryptText, &E::DecryptText, "text token"},
                  std::tuple{&E::EncryptBinary, &E::DecryptBinary, "binary token"}}) {
                EngineArg arg = message;
                // The argument is both input and output: encryption replaces the text with a token
                // and decryption turns it back. The comparison runs only when both succeeded, as a
                // failure is already recorded.
                if (run(encrypt, arg, name) && run(decrypt, arg, name) && arg != message) {
                    fail(std::string(name) + " round trip changed the text");
                }
                // This one extra token lets the test decrypt something after all threads have
                // ended. Only thread 0 writes lastToken_ and the main thread reads it after the
                // join, so it needs no lock.
                if (thread == 0 && round == rounds - 1 && encrypt == &E::EncryptText) {
                    EngineArg token = message;
                    if (run(encrypt, token, name)) lastToken_ = token;
                }
            }

            WriteFile(tag + ".txt", plain);
            WriteFile(tag + ".dat", plain);
            const std::u16string p = u"c:\\" + Ascii(tag);
            struct Step {
                std::int32_t (E::*op)(EngineArg&);
                std::u16string arg;
                const char* name;
                const char* check;  // a file that must now equal the plaintext
            };
            // The order matters: each decryption reads the file that the step before it wrote. The
            // single-name forms choose the output name themselves, .enc and then .dec. XScramble
            // is its own inverse, so its second run must give the plaintext back.
            const Step steps[] = {
                {&E::EncryptTextFile, p + u".txt", "EncryptTextFile", nullptr},
                {&E::DecryptTextFile, p + u".enc", "DecryptTextFile", ".dec"},
                {&E::EncryptBinaryFile, p + u".txt " + p + u".bin", "EncryptBinaryFile", nullptr},
                {&E::DecryptBinaryFile, p + u".bin " + p + u".bdc", "DecryptBinaryFile", ".bdc"},
                {&E::EncryptTextExpanded, p + u".txt " + p + u".txp", "EncryptTextExpanded",
                 nullptr},
                {&E::DecryptTextExpanded, p + u".txp " + p + u".tdc", "DecryptTextExpanded",
                 ".tdc"},
                {&E::EncryptBinaryFileExpand, p + u".txt " + p + u".bxp", "EncryptBinaryFileExpand",
                 nullptr},
                {&E::DecryptBinaryFileExpand, p + u".bxp " + p + u".bdx", "DecryptBinaryFileExpand",
                 ".bdx"},
                {&E::XScramble, p + u".txt " + p + u".scr", "XScramble", nullptr},
                {&E::XScramble, p + u".scr " + p + u".usr", "XScramble", ".usr"},
            };
            for (const Step& step : steps) {
                EngineArg arg = step.arg;
                // After a failed step the output is not compared, but the later steps still run,
                // which keeps the operation count predictable.
                if (run(step.op, arg, step.name) && step.check != nullptr &&
                    ReadFile(tag + step.check) != plain) {
                    fail(std::string(step.name) + " result differs from the plaintext");
                }
            }
            // For thread 2 in round 1 this is " 2: 1:c:\t2r1.dat". The file is changed in place,
            // which is why .dat is a copy separate from the .txt that the other steps read.
            const std::u16string scramble = u" " + Ascii(std::to_string(thread)) + u": " +
                                            Ascii(std::to_string(round)) + u":" + p + u".dat";
            EngineArg arg = scramble;
            run(&E::ScrambleFile, arg, "ScrambleFile");
            if (ReadFile(tag + ".dat") == plain) fail("ScrambleFile left the bytes as they were");
            // The argument is set afresh because the first call was free to modify it; the second
            // must get the same numbers to undo the first.
            arg = scramble;
            run(&E::ScrambleFile, arg, "ScrambleFile");
            if (ReadFile(tag + ".dat") != plain) fail("ScrambleFile twice did not restore");
        }
    }

    std::mutex mutex_;
    std::vector<std::string> problems_;
    std::atomic<int> operations_{0};
    std::u16string lastToken_;
};

TEST_F(ConcurrencyTest, SixteenThreadsRunEveryOperationAtOnce) {
    const int rounds = Rounds();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t, rounds] { Worker(t, rounds); });
    // After the joins no worker is left, so problems_ and lastToken_ can be read without the
    // mutex.
    for (auto& thread : threads) thread.join();

    for (const auto& problem : problems_) ADD_FAILURE() << problem;
    // Two Inits, then per round four token, ten file and two scramble
    // operations; thread 0 makes one more token at the end.
    EXPECT_EQ(operations_.load(), kThreads * (2 + rounds * 16) + 1);

    // The keying outlives every thread and instance that made it.
    ASSERT_FALSE(lastToken_.empty());
    EngineArg token = lastToken_;
    ASSERT_EQ(NewEngine()->DecryptText(token), 0);
    EXPECT_EQ(token.substr(0, 8), u"message ");
    std::cout << kThreads << " threads x " << rounds << " rounds: " << operations_.load()
              << " operations, " << problems_.size() << " wrong\n";
}

// Twelve threads decrypt and encrypt at work factor 14 (16 MiB each) and four
// of them open tokens of other runs (Argon2id, 64 MiB each), all at once,
// under a 96 MiB budget: the most ever held, as the budget counts it, stays
// within it, though derivations did run side by side.
TEST_F(ConcurrencyTest, KeyDerivationsAtOnceStayWithinTheMemoryBudget) {
    constexpr int kBudgetThreads = 12;
    constexpr int kTokenThreads = 4;
    constexpr int kWorkFactor = 14;
    // One Argon2id derivation leaves 32 MiB, room for two scrypt ones; two Argon2id would need 128
    // MiB and so may never overlap. Without Argon2id, six scrypt derivations fit.
    constexpr std::uint64_t kBudget = std::uint64_t{96} << 20;
    const int rounds = Rounds("TAVRIN_KDF_BUDGET_ROUNDS", 2);

    std::vector<std::u16string> tokens;  // each from a run of its own, so each derives
    for (int i = 0; i < kTokenThreads; ++i) {
        KeyStore::Process().ResetForTesting();
        KeyBinary();
        EngineArg arg = u"token " + Ascii(std::to_string(i));
        ASSERT_EQ(NewEngine()->EncryptBinary(arg), 0);
        tokens.push_back(arg);
    }
    // Without this last reset the final token would belong to the current run and need no
    // derivation, and the exact count checked at the end would be one short.
    KeyStore::Process().ResetForTesting();
    KeyBinary();
    EngineSettings settings;
    // The settings are passed as a whole new object, so the fixture's folder has to be named again
    // along with the work factor and the budget.
    settings.driveCDirectory = driveC_.string();
    settings.scryptWorkFactor = kWorkFactor;
    settings.kdfMemoryBudget = kBudget;
    ASSERT_EQ(ConfigureEncryptionEngine(settings), 0);
    const std::string plain = test::PatternBytes(5000);
    WriteFile("shared.txt", plain);
    EngineArg made = u"c:\\shared.txt c:\\shared.age";
    ASSERT_EQ(NewEngine()->EncryptBinaryFile(made), 0);

    // Taken after the setup, so that making the tokens and shared.age affects neither the peak nor
    // the difference in derivations.
    KdfBudget::Process().ResetPeakForTesting();
    const auto derivationsBefore = KeyStore::Process().DerivationsForTesting();
    std::vector<std::thread> threads;
    for (int t = 0; t < kBudgetThreads; ++t) {
        // `t` is copied because the loop changes it. The rest is captured by reference, which
        // holds because the threads are joined before those locals go out of scope.
        threads.emplace_back([&, t] {
            const std::u16string own = u"c:\\kdf" + Ascii(std::to_string(t));
            for (int round = 0; round < rounds; ++round) {
                // All threads read the one shared file, but each writes under its own name, so no
                // two write the same output.
                EngineArg arg = u"c:\\shared.age " + own + u".txt";
                if (CreateEncryptionEngine()->DecryptBinaryFile(arg) < 0 ||
                    ReadFile("kdf" + std::to_string(t) + ".txt") != plain) {
                    std::lock_guard lock(mutex_);
                    problems_.push_back("thread " + std::to_string(t) + ": decrypt failed");
                }
                arg = own + u".txt " + own + u".age";
                if (CreateEncryptionEngine()->EncryptBinaryFile(arg) < 0) {
                    std::lock_guard lock(mutex_);
                    problems_.push_back("thread " + std::to_string(t) + ": encrypt failed");
                }
                // Each token is opened once, by the thread with its index, so the expected number
                // of derivations does not depend on the rounds. The limit on `t` also keeps the
                // index within `tokens`.
                if (round == 0 && t < kTokenThreads) {
                    arg = tokens[t];
                    if (CreateEncryptionEngine()->DecryptBinary(arg) < 0 ||
                        arg != u"token " + Ascii(std::to_string(t))) {
                        std::lock_guard lock(mutex_);
                        problems_.push_back("thread " + std::to_string(t) + ": token failed");
                    }
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    for (const auto& problem : problems_) ADD_FAILURE() << problem;
    const std::uint64_t peak = KdfBudget::Process().PeakInUse();
    EXPECT_LE(peak, kBudget);
    EXPECT_GT(peak, ScryptTableBytes(kWorkFactor)) << "no two derivations ever ran at once";
    // Every derivation must have given its share back once the threads are done; a remainder would
    // shrink the budget for the rest of the process.
    EXPECT_EQ(KdfBudget::Process().InUse(), 0u);
    // The counter moves only for the tokens: with the default 2 rounds 12 * 2 * 2 = 48 file
    // operations run scrypt, yet it must rise by exactly 4.
    EXPECT_EQ(KeyStore::Process().DerivationsForTesting(), derivationsBefore + kTokenThreads);
    std::cout << kBudgetThreads << " threads x " << rounds
              << " rounds: " << kBudgetThreads * rounds * 2 << " scrypt and " << kTokenThreads
              << " Argon2id derivations, peak KDF memory " << (peak >> 20) << " MiB of a "
              << (kBudget >> 20) << " MiB budget\n";
}

}  // namespace
}  // namespace tavrin::reliability
