// Many threads at once, each with its own instances, keying and running every
// operation on files of its own: every result must be right, and keying done
// on any thread serves all of them. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace tavrin::reliability {
namespace {

using test::EngineTest;

constexpr int kThreads = 16;

int Rounds() {
    const char* text = std::getenv("TAVRIN_CONCURRENCY_ROUNDS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 3;
}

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

        EngineArg key = test::kTextKey;
        run(&E::TextInit, key, "TextInit");
        key = test::kBinaryKey;
        run(&E::BinaryInit, key, "BinaryInit");

        for (int round = 0; round < rounds; ++round) {
            const std::string tag = "t" + std::to_string(thread) + "r" + std::to_string(round);
            const std::string plain = test::PatternBytes(70000 + thread * 977 + round, thread);

            const std::u16string message = u"message " + Ascii(tag) + u" \u00e9\u4e2d";
            for (auto [encrypt, decrypt, name] :
                 {std::tuple{&E::EncryptText, &E::DecryptText, "text token"},
                  std::tuple{&E::EncryptBinary, &E::DecryptBinary, "binary token"}}) {
                EngineArg arg = message;
                if (run(encrypt, arg, name) && run(decrypt, arg, name) && arg != message) {
                    fail(std::string(name) + " round trip changed the text");
                }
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
                if (run(step.op, arg, step.name) && step.check != nullptr &&
                    ReadFile(tag + step.check) != plain) {
                    fail(std::string(step.name) + " result differs from the plaintext");
                }
            }
            const std::u16string scramble = u" " + Ascii(std::to_string(thread)) + u": " +
                                            Ascii(std::to_string(round)) + u":" + p + u".dat";
            EngineArg arg = scramble;
            run(&E::ScrambleFile, arg, "ScrambleFile");
            if (ReadFile(tag + ".dat") == plain) fail("ScrambleFile left the bytes as they were");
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

}  // namespace
}  // namespace tavrin::reliability
