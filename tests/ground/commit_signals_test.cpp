// A writer's process ended by a signal at the worst moment of its commit:
// after the temporary file got its name, before the rename. A termination
// signal waits for the commit and leaves nothing behind; a SIGKILL leaves
// the named file, which the next writer's clean-up finds and removes, but
// never a live writer's file nor anything that is not a writer's file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ground/atomic_file.h"
#include "ground/drive_c.h"
#include "ground/file_io.h"
#include "ground/stale_temporaries.h"
#include "support/temp_dir.h"

namespace tavrin::ground {
namespace {

using test::Entries;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

const std::string kOld = "old content\n";
const std::string kNew = "new content, written whole\n";

// The rename-kind calls of a commit: 1 names the temporary file, 2 renames
// it over the target.
constexpr std::uint64_t kRenameOverTarget = 2;

class CommitSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(dir);
        WriteBytes(dir + "/target.bin", kOld);
    }

    // A child process that writes kNew over the target and commits, with
    // `prepare` run first; returns how it ended (waitpid's status).
    template <typename Prepare>
    int commitInChild(Prepare prepare) {
        const pid_t child = ::fork();
        if (child == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would dump one
            DriveC drive{dir};
            AtomicFileWriter writer(drive, "target.bin");
            int r = writer.open();
            if (r == 0) r = writer.write(kNew.data(), kNew.size());
            prepare();
            if (r == 0) r = writer.commit();
            ::_exit(r == 0 ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return status;
    }

    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const std::string& name : Entries(dir)) {
            if (name.rfind(kTempFilePrefix, 0) == 0) found.push_back(name);
        }
        return found;
    }

    TempDir temp;
    std::string dir = temp / "folder";
};

TEST_F(CommitSignals, ATerminationSignalWaitsForTheCommitAndLeavesNothing) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        WriteBytes(dir + "/target.bin", kOld);
        const int status = commitInChild([&] {
            io::FaultPlan::ArmSignal(kRenameOverTarget, signal, unsigned(io::Call::Rename));
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(ReadBytes(dir + "/target.bin"), kNew);
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

TEST_F(CommitSignals, WhatASigkillLeavesTheNextCleanUpRemoves) {
    const int status = commitInChild(
        [] { io::FaultPlan::ArmSignal(kRenameOverTarget, SIGKILL, unsigned(io::Call::Rename)); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::vector<std::string> left = temporaries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(ReadBytes(dir + "/" + left[0]), kNew);  // whole, as the writer had it
    const DriveC drive{dir};
    EXPECT_EQ(RemoveStaleTemporaries(drive.directoryFd()), 1);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"target.bin"});
    EXPECT_EQ(ReadBytes(dir + "/target.bin"), kOld);
}

// Where no unnamed file can be made, the temporary file has its name all
// along: a live writer's stays, however often the clean-up runs, until the
// writer is killed.
TEST_F(CommitSignals, ALiveWritersFileIsNeverRemoved) {
    int ready[2], proceed[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(proceed), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        DriveC drive{dir};
        io::FaultPlan::Arm(1, EOPNOTSUPP, unsigned(io::Call::Open));  // no O_TMPFILE
        AtomicFileWriter writer(drive, "target.bin");
        const int r = writer.open();
        const char told = r == 0 && writer.write(kNew.data(), kNew.size()) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &told, 1);
        char go = 0;
        (void)!::read(proceed[0], &go, 1);  // never answered: killed here
        ::_exit(0);
    }
    ::close(ready[1]);  // an end of the child's shows as an empty read
    ready[1] = -1;
    char told = 0;
    ASSERT_EQ(::read(ready[0], &told, 1), 1);
    ASSERT_EQ(told, 'y');
    const DriveC drive{dir};
    ASSERT_EQ(temporaries().size(), 1u);
    EXPECT_EQ(RemoveStaleTemporaries(drive.directoryFd()), 0);
    EXPECT_EQ(temporaries().size(), 1u);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(RemoveStaleTemporaries(drive.directoryFd()), 1);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"target.bin"});
    for (const int fd : {ready[0], proceed[0], proceed[1]}) ::close(fd);
}

TEST_F(CommitSignals, TheCleanUpTouchesOnlyWritersFiles) {
    const std::string outside = temp / "outside.txt";
    WriteBytes(outside, kOld);
    const std::string hex = "-0123456789abcdef";
    const std::string prefix = kTempFilePrefix;
    const std::vector<std::string> kept = {prefix + "link" + hex,
                                           prefix + "folder" + hex,
                                           prefix + "fifo" + hex,
                                           prefix + "linked" + hex,
                                           "linked-elsewhere",
                                           prefix + "notes",
                                           prefix + "upper-0123456789ABCDEF"};
    ASSERT_EQ(::symlink(outside.c_str(), (dir + "/" + kept[0]).c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/" + kept[1]).c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir + "/" + kept[2]).c_str(), 0600), 0);
    WriteBytes(dir + "/" + kept[3], kOld);
    ASSERT_EQ(::link((dir + "/" + kept[3]).c_str(), (dir + "/" + kept[4]).c_str()), 0);
    WriteBytes(dir + "/" + kept[5], kOld);
    WriteBytes(dir + "/" + kept[6], kOld);
    WriteBytes(dir + "/" + prefix + "stale" + hex, kNew);

    const DriveC drive{dir};
    EXPECT_EQ(RemoveStaleTemporaries(drive.directoryFd()), 1);
    std::vector<std::string> expected = kept;
    expected.push_back("target.bin");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> left = Entries(dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(ReadBytes(outside), kOld);
}

}  // namespace
}  // namespace tavrin::ground
