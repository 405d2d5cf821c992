// Crash safety: a child process encrypting, decrypting or scrambling a large
// file is killed with SIGKILL at random moments. Afterwards the target is its
// old content (or absent) or complete and valid, never partial; the source is
// untouched; a file scrambled in place is wholly scrambled or wholly restored.
// The temporary file has no name until commit, so only a kill inside the commit
// window may leave one: such a file is always whole (the new content, or the
// old one it was exchanged with), never a partial write. How often a kill lands
// in that window depends on how long the directory fsync takes, so their number
// is reported, not bounded; that nothing is named while writing is checked
// directly in the atomic writer's own tests.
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

#include "ground/atomic_file.h"
#include "support/engine_fixture.h"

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

    // Starts the worker, waits until it is keyed (and, with `afterFirst`, until
    // it reports its first completed operation), lets it run for `delay`, then
    // kills it. Returns the number of operations it completed.
    int KillWorkerAfter(const char* mode, bool afterFirst, std::chrono::microseconds delay) {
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
        int done = 0;
        if (afterFirst) {
            char first = 0;
            EXPECT_EQ(read(out[0], &first, 1), 1) << mode << " worker ended before one operation";
            EXPECT_EQ(first, '.');
            ++done;
        }
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << mode << " worker ended on its own, status " << status;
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
            if (entry.path().filename().string().rfind(ground::kTempFilePrefix, 0) == 0) {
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

    struct Figures {
        int trials = 0, completedOps = 0, oldOrAbsent = 0, complete = 0, staleTemporaries = 0;
    };

    // Kills the worker at least `Trials()` times, each time after `reset` put
    // the files back; `check` classifies what is left: true for complete,
    // false for the old content. Any other state fails. `wholeSizes` are the
    // sizes of the old and the complete target; `op` is one operation's time.
    //
    // Where the kills land must not depend on the machine's load, which can
    // change between measuring `op` and killing. Odd trials wait for the
    // worker's first completed operation, so some kills surely come after one
    // (the target then has been replaced at least once). Even trials kill
    // within the first operation; a trial that finds it already done halves
    // the bound for the next, so a sped-up worker is still caught mid-write.
    // Until both outcomes have been seen the sweep goes on, at most `Trials()`
    // more kills.
    template <typename Reset, typename Check>
    Figures Sweep(const char* mode, std::chrono::microseconds op,
                  const std::set<std::uintmax_t>& wholeSizes, Reset reset, Check check) {
        Figures f;
        std::mt19937 random(std::random_device{}());
        long firstBound = op.count();
        for (int trial = 0; trial < 2 * Trials(); ++trial) {
            if (trial >= Trials() && f.oldOrAbsent > 0 && f.complete > 0) break;
            SCOPED_TRACE(std::string(mode) + " trial " + std::to_string(trial));
            const bool afterFirst = trial % 2 == 1;
            std::uniform_int_distribution<long> moment(0, afterFirst ? 2 * op.count() : firstBound);
            reset();
            f.completedOps +=
                KillWorkerAfter(mode, afterFirst, std::chrono::microseconds(moment(random)));
            ++f.trials;
            f.staleTemporaries += RemoveStaleTemporaries(wholeSizes);
            if (check()) {
                ++f.complete;
                if (!afterFirst) firstBound /= 2;
            } else {
                ++f.oldOrAbsent;
            }
            if (HasFatalFailure()) break;
        }
        std::cout << mode << ": " << f.trials << " kills, " << f.completedOps
                  << " operations completed in between, target old or absent " << f.oldOrAbsent
                  << " times, complete " << f.complete << " times, stale temporary files left "
                  << f.staleTemporaries << "\n";
        return f;
    }

    // How long one operation takes here.
    std::chrono::microseconds OpTime(std::int32_t (EncryptionEngine::*op)(EngineArg&),
                                     const std::u16string& text) {
        const auto start = Clock::now();
        EXPECT_EQ(Run(op, text), 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    }

    std::string plaintext_;
};

TEST_F(CrashSafetyTest, KilledEncryptionLeavesTheOldTargetOrACompleteFile) {
    const auto op = OpTime(&EncryptionEngine::EncryptBinaryFile, u"c:\\big.txt c:\\probe.age");
    const auto encryptedSize = fs::file_size(PathOf("probe.age"));
    fs::remove(PathOf("probe.age"));
    const auto f = Sweep(
        "encrypt", op, {kOldTarget.size(), encryptedSize},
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
    const auto op = OpTime(&EncryptionEngine::DecryptBinaryFile, u"c:\\big.src c:\\probe.out");
    fs::remove(PathOf("probe.out"));
    Sweep(
        "decrypt", op, {kOldTarget.size(), kLargeFile}, [&] { WriteFile("big.out", kOldTarget); },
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
    const auto op = OpTime(&EncryptionEngine::ScrambleFile, u" 12: 34:c:\\test.dat");
    const std::string scrambled = ReadFile("test.dat");
    ASSERT_NE(scrambled, plaintext_);
    Sweep(
        "scramble", op, {kLargeFile}, [&] { WriteFile("test.dat", plaintext_); },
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
        "xscramble", op, {kOldTarget.size(), xscrambled.size()},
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
