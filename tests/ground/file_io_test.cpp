/*
 * Tests the thin layer over the system calls and the fault plan built into it. The wrappers return
 * a negative errno instead of setting -1, and the plan counts calls of the chosen kinds and makes
 * the K-th one fail. Most checks run against real files, so that an injected failure can be
 * compared with what reached the disk. The plan is one state for the whole process, so it is
 * disarmed after each test.
 */
#include "ground/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tavrin::ground::io {
namespace {

using test::ReadBytes;
using test::TempDir;

class FileIoTest : public ::testing::Test {
  protected:
    // Runs even when an assertion has ended the test early, so an armed plan cannot fail calls in
    // the next test.
    void TearDown() override { FaultPlan::Disarm(); }
    TempDir temp;
};

TEST_F(FileIoTest, WrappersReturnNegativeErrno) {
    EXPECT_EQ(OpenAt(AT_FDCWD, (temp / "missing").c_str(), O_RDONLY, 0), -ENOENT);
    int fd = OpenAt(AT_FDCWD, (temp / "f").c_str(), O_CREAT | O_RDONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    Fd owner(fd);
    EXPECT_EQ(WriteAll(fd, "x", 1), -EBADF);  // opened read-only
    EXPECT_EQ(UnlinkAt(AT_FDCWD, (temp / "missing").c_str(), 0), -ENOENT);
    EXPECT_EQ(RenameAt(AT_FDCWD, (temp / "missing").c_str(), AT_FDCWD, (temp / "g").c_str()),
              -ENOENT);
    struct stat st {};
    EXPECT_EQ(FStatAt(AT_FDCWD, (temp / "missing").c_str(), &st, 0), -ENOENT);
    EXPECT_EQ(owner.close(), 0);
    EXPECT_FALSE(owner.valid());
    // Nothing may open a descriptor between the two closes: the kernel hands out the lowest free
    // number, and this call would then close the new file.
    EXPECT_EQ(Close(fd), -EBADF);  // already closed by owner.close()
}

TEST_F(FileIoTest, WritesReadsAndPositionalIo) {
    std::string file = temp / "data";
    int fd = OpenAt(AT_FDCWD, file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    Fd owner(fd);
    std::string big(1 << 20, 'a');
    ASSERT_EQ(WriteAll(fd, big.data(), big.size()), 0);
    // Overwrites bytes 10 to 12 inside the megabyte already written, so the file size stays the
    // same, as the last check expects.
    ASSERT_EQ(PWriteAll(fd, "XYZ", 3, 10), 0);
    char buf[4] = {};
    EXPECT_EQ(PRead(fd, buf, 3, 10), 3);
    EXPECT_STREQ(buf, "XYZ");
    EXPECT_EQ(PRead(fd, buf, 3, static_cast<std::int64_t>(big.size())), 0);  // at the end
    ASSERT_EQ(Fsync(fd), 0);
    EXPECT_EQ(ReadBytes(file).size(), big.size());
}

TEST_F(FileIoTest, OpenAt2ResolvesBeneathOnly) {
    // An O_PATH descriptor cannot be read from, but it is enough as the starting folder for
    // openat2.
    int dir = OpenAt(AT_FDCWD, temp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    ASSERT_GE(dir, 0);
    Fd owner(dir);
    // Also serves as the probe for openat2. No file "x" is there, so EXDEV rather than ENOENT
    // shows that the climb itself is refused.
    int fd = OpenAt2(dir, "../x", O_RDONLY | O_CLOEXEC, 0, RESOLVE_BENEATH);
    if (fd == -ENOSYS) GTEST_SKIP() << "kernel without openat2";
    EXPECT_EQ(fd, -EXDEV);
    // A mode without O_CREAT is dropped rather than refused by the kernel.
    fd = OpenAt2(dir, "new", O_WRONLY | O_CREAT | O_CLOEXEC, 0600, RESOLVE_BENEATH);
    ASSERT_GE(fd, 0);
    Close(fd);
    fd = OpenAt2(dir, "new", O_RDONLY | O_CLOEXEC, 0600, RESOLVE_BENEATH);
    ASSERT_GE(fd, 0);
    Close(fd);
}

// Only the K-th call among the chosen kinds fails, without reaching the
// kernel; other kinds are neither failed nor counted.
TEST_F(FileIoTest, FaultPlanFailsExactlyTheChosenCall) {
    std::string file = temp / "f";
    int fd = OpenAt(AT_FDCWD, file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    Fd owner(fd);

    // Each one-byte write is one counted call: "a" is call 1, "b" is call 2 and fails, "c" is call
    // 3.
    FaultPlan::Arm(2, ENOSPC, static_cast<unsigned>(Call::Write));
    EXPECT_EQ(Fsync(fd), 0);  // not a chosen kind
    EXPECT_EQ(WriteAll(fd, "a", 1), 0);
    EXPECT_FALSE(FaultPlan::Fired());
    EXPECT_EQ(WriteAll(fd, "b", 1), -ENOSPC);
    EXPECT_TRUE(FaultPlan::Fired());
    EXPECT_EQ(WriteAll(fd, "c", 1), 0);  // only once
    EXPECT_EQ(FaultPlan::Count(), 3u);
    FaultPlan::Disarm();
    EXPECT_EQ(ReadBytes(file), "ac");  // "b" never reached the file

    // Without a kind given, both the write and the fsync are counted, which makes 2.
    FaultPlan::Arm(0, EIO);  // count only
    EXPECT_EQ(WriteAll(fd, "d", 1), 0);
    EXPECT_EQ(Fsync(fd), 0);
    EXPECT_EQ(FaultPlan::Count(), 2u);
    EXPECT_FALSE(FaultPlan::Fired());
    FaultPlan::Disarm();
    EXPECT_EQ(WriteAll(fd, "e", 1), 0);
    EXPECT_EQ(FaultPlan::Count(), 2u);  // nothing counted once disarmed
}

TEST_F(FileIoTest, InjectedCloseStillReleasesTheDescriptor) {
    int fd = OpenAt(AT_FDCWD, (temp / "f").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    Fd owner(fd);
    FaultPlan::Arm(1, EIO, static_cast<unsigned>(Call::Close));
    EXPECT_EQ(owner.close(), -EIO);
    FaultPlan::Disarm();
    // Asks the kernel directly, past the wrappers. Linux frees the number even when close reports
    // an error, so a caller must not close it again.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

// Many threads share one counter: exactly one call fails, and every call is counted.
TEST_F(FileIoTest, FaultPlanIsThreadSafe) {
    std::string file = temp / "f";
    int fd = OpenAt(AT_FDCWD, file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    Fd owner(fd);
    constexpr int kThreads = 8, kCalls = 2000;
    // The failing call is number 8 * 2000 / 2 = 8000 of 16000, in the middle of the run, while the
    // threads compete for the counter.
    FaultPlan::Arm(kThreads * kCalls / 2, EIO, static_cast<unsigned>(Call::Write));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i)
                if (WriteAll(fd, "x", 1) == -EIO) ++failures;
        });
    }
    // The threads use the locals by reference, so they must all end before the results are read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(FaultPlan::Count(), static_cast<std::uint64_t>(kThreads * kCalls));
    FaultPlan::Disarm();
    // The threads share one descriptor and so one file offset, and each write that succeeds adds
    // its own byte: 16000 calls less the failed one leave 15999.
    EXPECT_EQ(ReadBytes(file).size(), static_cast<std::size_t>(kThreads * kCalls - 1));
}

}  // namespace
}  // namespace tavrin::ground::io
