// Crash safety: a child process encrypting, decrypting or scrambling a large
// file is killed with SIGKILL at random moments. Afterwards the target is its
// old content (or absent) or complete and valid, never partial; the source is
// untouched; a file scrambled in place is wholly scrambled or wholly restored.
// The temporary file has no name until commit, so only a kill inside the short
// commit window may leave one: such a file is always whole (the new content, or
// the old one it was exchanged with), never a partial write, and they are rare.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "atomic_file.h"
#include "engine_fixture.h"

namespace tavrin::reliability {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargeFile = 32u * 1024 * 1024;
const std::string kOldTarget = "the target as it was before\n";

int Trials() {
    const char* text = std::getenv("TAVRIN_CRASH_TRIALS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 20;
}

class CrashSafetyTest : public test::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        KeyBinary(u"192837465");
        plaintext_ = test::PatternBytes(kLargeFile, 3);
        WriteFile("big.txt", plaintext_);
    }

    std::int32_t Run(std::int32_t (EncryptionEngine::*op)(EngineArg&), std::u16string text) {
        EngineArg arg = std::move(text);
        return (NewEngine().get()->*op)(arg);
    }

    // Starts the worker, waits until it is keyed, lets it run for `delay`,
    // then kills it. Returns the number of operations it completed.
    int KillWorkerAfter(const char* mode, std::chrono::microseconds delay) {
        int out[2];
        if (pipe(out) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(TAVRIN_CRASH_WORKER, TAVRIN_CRASH_WORKER, driveC_.c_str(), mode, nullptr);
            _exit(127);
        }
        close(out[1]);
        char ready = 0;
        EXPECT_EQ(read(out[0], &ready, 1), 1);
        EXPECT_EQ(ready, 'R');
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << mode << " worker ended on its own, status " << status;
        int done = 0;
        char buffer[256];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) done += static_cast<int>(n);
        close(out[0]);
        return done;
    }

    // Removes the temporary files a kill left; returns how many there were.
    // Each must have one of `wholeSizes` (old or new content): one caught
    // mid-write would be a name given before the data was complete.
    int RemoveStaleTemporaries(const std::set<std::uintmax_t>& wholeSizes) {
        int stale = 0;
        for (const auto& entry : fs::directory_iterator(driveC_)) {
            if (entry.path().filename().string().rfind(base::kTempFilePrefix, 0) == 0) {
                const auto size = fs::file_size(entry.path());
                EXPECT_EQ(wholeSizes.count(size), 1u)
                    << "a partial temporary file was left: " << entry.path().filename() << ", "
                    << size << " bytes";
                fs::remove(entry.path());
                ++stale;
            }
        }
        return stale;
    }

    // Most stale temporary files a sweep may leave. Only a kill between naming
    // the temporary file and removing what it replaced leaves one, a window
    // of a few milliseconds within the span kills are spread over. A named
    // temporary for the whole write would leave one on nearly every kill.
    static int StaleBound(int trials) { return 1 + trials / 10; }

    struct Figures {
        int trials = 0, completedOps = 0, oldOrAbsent = 0, complete = 0, staleTemporaries = 0;
    };

    // Kills the worker `Trials()` times, each time after `reset` put the
    // files back; `check` classifies what is left:
    // true for complete, false for the old content. Any other state fails.
    // `wholeSizes` are the sizes of the old and the complete target.
    template <typename Reset, typename Check>
    Figures Sweep(const char* mode, std::chrono::microseconds span,
                  const std::set<std::uintmax_t>& wholeSizes, Reset reset, Check check) {
        Figures f;
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<long> moment(0, span.count());
        for (int trial = 0; trial < Trials(); ++trial) {
            SCOPED_TRACE(std::string(mode) + " trial " + std::to_string(trial));
            reset();
            f.completedOps += KillWorkerAfter(mode, std::chrono::microseconds(moment(random)));
            ++f.trials;
            f.staleTemporaries += RemoveStaleTemporaries(wholeSizes);
            if (check()) {
                ++f.complete;
            } else {
                ++f.oldOrAbsent;
            }
            if (HasFatalFailure()) break;
        }
        std::cout << mode << ": " << f.trials << " kills, " << f.completedOps
                  << " operations completed in between, target old or absent " << f.oldOrAbsent
                  << " times, complete " << f.complete << " times, stale temporary files left "
                  << f.staleTemporaries << "\n";
        EXPECT_LE(f.staleTemporaries, StaleBound(f.trials))
            << mode << ": kills outside the commit window left temporary files";
        return f;
    }

    // How long one operation takes here; kills land anywhere within four times
    // that, since the worker also starts up and derives its keys meanwhile.
    std::chrono::microseconds Span(std::int32_t (EncryptionEngine::*op)(EngineArg&),
                                   const std::u16string& text) {
        const auto start = Clock::now();
        EXPECT_EQ(Run(op, text), 0);
        return 4 * std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    }

    std::string plaintext_;
};

TEST_F(CrashSafetyTest, KilledEncryptionLeavesTheOldTargetOrACompleteFile) {
    const auto span = Span(&EncryptionEngine::EncryptBinaryFile, u"c:\\big.txt c:\\probe.age");
    const auto encryptedSize = fs::file_size(PathOf("probe.age"));
    fs::remove(PathOf("probe.age"));
    const auto f = Sweep(
        "encrypt", span, {kOldTarget.size(), encryptedSize},
        [&] { WriteFile("big.age", kOldTarget); },
        [&] {
            EXPECT_EQ(fs::file_size(PathOf("big.txt")), kLargeFile);
            if (Exists("big.age") && ReadFile("big.age") == kOldTarget) return false;
            EXPECT_EQ(Run(&EncryptionEngine::DecryptBinaryFile, u"c:\\big.age c:\\check.out"), 0)
                << "big.age is neither the old content nor a complete age file";
            const bool whole = ReadFile("check.out") == plaintext_;
            EXPECT_TRUE(whole);
            fs::remove(PathOf("check.out"));
            return true;
        });
    EXPECT_EQ(ReadFile("big.txt"), plaintext_);
    EXPECT_GT(f.complete, 0) << "no kill came after a completed operation";
    EXPECT_GT(f.oldOrAbsent, 0) << "no kill came during the first operation";
}

TEST_F(CrashSafetyTest, KilledDecryptionLeavesTheOldTargetOrTheWholePlaintext) {
    ASSERT_EQ(Run(&EncryptionEngine::EncryptBinaryFile, u"c:\\big.txt c:\\big.src"), 0);
    const std::string source = ReadFile("big.src");
    const auto span = Span(&EncryptionEngine::DecryptBinaryFile, u"c:\\big.src c:\\probe.out");
    fs::remove(PathOf("probe.out"));
    Sweep(
        "decrypt", span, {kOldTarget.size(), kLargeFile}, [&] { WriteFile("big.out", kOldTarget); },
        [&] {
            const std::string target = ReadFile("big.out");
            if (target == kOldTarget) return false;
            EXPECT_TRUE(target == plaintext_) << "big.out partial: " << target.size() << " bytes";
            return true;
        });
    EXPECT_EQ(ReadFile("big.src"), source);
}

TEST_F(CrashSafetyTest, KilledScramblingLeavesTheFileWhollyScrambledOrWhollyRestored) {
    WriteFile("test.dat", plaintext_);
    const auto span = Span(&EncryptionEngine::ScrambleFile, u" 12: 34:c:\\test.dat");
    const std::string scrambled = ReadFile("test.dat");
    ASSERT_NE(scrambled, plaintext_);
    Sweep(
        "scramble", span, {kLargeFile}, [&] { WriteFile("test.dat", plaintext_); },
        [&] {
            const std::string now = ReadFile("test.dat");
            EXPECT_TRUE(now == plaintext_ || now == scrambled)
                << "test.dat is a mix: " << now.size() << " bytes";
            return now == scrambled;
        });

    ASSERT_EQ(Run(&EncryptionEngine::XScramble, u"c:\\big.txt c:\\probe.scr"), 0);
    const std::string xscrambled = ReadFile("probe.scr");
    fs::remove(PathOf("probe.scr"));
    Sweep(
        "xscramble", span, {kOldTarget.size(), xscrambled.size()},
        [&] { WriteFile("big.scr", kOldTarget); },
        [&] {
            const std::string target = ReadFile("big.scr");
            if (target == kOldTarget) return false;
            EXPECT_TRUE(target == xscrambled) << "big.scr partial: " << target.size() << " bytes";
            return true;
        });
    EXPECT_EQ(ReadFile("big.txt"), plaintext_);
}

}  // namespace
}  // namespace tavrin::reliability
