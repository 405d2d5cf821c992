#include "ground/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "ground/drive_c.h"
#include "ground/file_io.h"
#include "support/temp_dir.h"

namespace tavrin::ground {
namespace {

using test::Entries;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

const std::string kOld = "old content, which must survive every failure\n";
const std::string kNew = "new content\r\nsecond line\r\n";

class AtomicFileTest : public ::testing::Test {
  protected:
    void TearDown() override { io::FaultPlan::Disarm(); }

    std::string target() const { return dir + "/target.bin"; }
    mode_t modeOf(const std::string& file) const {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_mode & 0777;
    }
    // One complete write: open, write in two pieces (one positional), commit.
    int writeAndCommit() {
        AtomicFileWriter writer(drive, "target.bin");
        if (int r = writer.open()) return r;
        std::string head = kNew.substr(0, 5), tail = kNew.substr(5);
        if (int r = writer.write(tail.data(), tail.size())) return r;  // placeholder bytes
        if (int r = writer.pwrite(head.data(), head.size(), 0)) return r;
        if (int r = writer.pwrite(tail.data(), tail.size(), 5)) return r;
        return writer.commit();
    }

    static std::string MadeFolder(const std::string& path) {
        std::filesystem::create_directory(path);
        return path;
    }

    TempDir temp;
    std::string dir = MadeFolder(temp / "drive_c");
    DriveC drive{dir};
};

TEST_F(AtomicFileTest, CommitReplacesAndKeepsTheTargetsMode) {
    WriteBytes(target(), kOld);
    ASSERT_EQ(::chmod(target().c_str(), 0640), 0);
    ASSERT_EQ(writeAndCommit(), 0);
    EXPECT_EQ(ReadBytes(target()), kNew);
    EXPECT_EQ(modeOf(target()), 0640u);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"target.bin"});
}

// A new target is private whatever the umask, unless its writer asks for
// another mode, which is then taken as given; a replaced one keeps its own.
TEST_F(AtomicFileTest, NewTargetIsPrivateUnlessAskedOtherwiseWhateverTheUmask) {
    struct Case {
        mode_t umask;
        std::optional<mode_t> asked;
        mode_t expected;
    };
    const Case cases[] = {
        {000, std::nullopt, 0600}, {022, std::nullopt, 0600}, {077, std::nullopt, 0600},
        {022, 0644, 0644},         {077, 0640, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
        std::filesystem::remove(target());
        const mode_t saved = ::umask(c.umask);
        AtomicFileWriter writer = c.asked ? AtomicFileWriter(drive, "target.bin", *c.asked)
                                          : AtomicFileWriter(drive, "target.bin");
        int r = writer.open();
        if (r == 0) r = writer.write(kNew.data(), kNew.size());
        if (r == 0) r = writer.commit();
        ::umask(saved);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(modeOf(target()), c.expected);
    }
}

// The temporary file has no name while it is written, so a process killed at
// any point before commit leaves nothing in the directory. The directory is
// listed after every piece, including the positional write at offset 0 that
// the age encryption makes last.
TEST_F(AtomicFileTest, UncommittedWriterNeverShowsUpInTheDirectory) {
    WriteBytes(target(), kOld);
    const std::vector<std::string> onlyTarget{"target.bin"};
    const std::string piece(64 * 1024, 'p');
    {
        AtomicFileWriter writer(drive, "target.bin");
        ASSERT_EQ(writer.open(), 0);
        EXPECT_EQ(Entries(dir), onlyTarget);
        struct stat st {};
        ASSERT_EQ(::fstat(writer.fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_nlink, 0u) << "the temporary file has a name";
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(writer.write(piece.data(), piece.size()), 0);
            ASSERT_EQ(Entries(dir), onlyTarget) << "after piece " << i;
        }
        ASSERT_EQ(writer.pwrite(kNew.data(), kNew.size(), 0), 0);
        EXPECT_EQ(Entries(dir), onlyTarget);
        ASSERT_EQ(::fstat(writer.fd(), &st), 0);
        EXPECT_EQ(st.st_size, 16 * static_cast<off_t>(piece.size()));
    }  // destroyed uncommitted
    EXPECT_EQ(Entries(dir), onlyTarget);
    EXPECT_EQ(ReadBytes(target()), kOld);
}

// Where O_TMPFILE is not supported (the errors old kernels and file systems
// give) or /proc is missing, the writer falls back to a named private
// temporary file and still replaces the target; any other error is refused.
TEST_F(AtomicFileTest, FallsBackToANamedTemporaryWithoutUnnamedFiles) {
    constexpr unsigned kOpen = static_cast<unsigned>(io::Call::Open);
    constexpr unsigned kStat = static_cast<unsigned>(io::Call::Stat);
    struct Case {
        const char* label;
        unsigned calls;
        std::uint64_t failAt;  // the O_TMPFILE open, or the stat of its /proc link
        int error;
        bool fallsBack;
    };
    const Case cases[] = {
        {"no O_TMPFILE in the file system", kOpen, 1, EOPNOTSUPP, true},
        {"kernel without O_TMPFILE", kOpen, 1, EISDIR, true},
        {"O_TMPFILE refused as invalid", kOpen, 1, EINVAL, true},
        {"no /proc", kStat, 2, ENOENT, true},
        {"O_TMPFILE open not permitted", kOpen, 1, EACCES, false},
        {"/proc link unreadable", kStat, 2, EIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(target(), kOld);
        {
            AtomicFileWriter writer(drive, "target.bin");
            io::FaultPlan::Arm(c.failAt, c.error, c.calls);
            const int opened = writer.open();
            EXPECT_TRUE(io::FaultPlan::Fired());
            io::FaultPlan::Disarm();
            if (!c.fallsBack) {
                EXPECT_EQ(opened, -c.error);
                EXPECT_EQ(writer.fd(), -1);
                EXPECT_EQ(Entries(dir), std::vector<std::string>{"target.bin"});
                continue;
            }
            ASSERT_EQ(opened, 0);
            auto names = Entries(dir);
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(names[0].rfind(kTempFilePrefix, 0), 0u) << names[0];
            EXPECT_EQ(modeOf(dir + "/" + names[0]), 0600u);
        }  // an abandoned named temporary is removed
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"target.bin"});

        io::FaultPlan::Arm(c.failAt, c.error, c.calls);
        ASSERT_EQ(writeAndCommit(), 0);
        io::FaultPlan::Disarm();
        EXPECT_EQ(ReadBytes(target()), kNew);
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"target.bin"});
    }
}

TEST_F(AtomicFileTest, AbandonedWriterLeavesTheOldTarget) {
    WriteBytes(target(), kOld);
    {
        AtomicFileWriter writer(drive, "target.bin");
        ASSERT_EQ(writer.open(), 0);
        ASSERT_EQ(writer.write(kNew.data(), kNew.size()), 0);
    }  // destroyed uncommitted
    EXPECT_EQ(ReadBytes(target()), kOld);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"target.bin"});

    AtomicFileWriter writer(drive, "target.bin");
    ASSERT_EQ(writer.open(), 0);
    writer.abandon();
    EXPECT_EQ(writer.commit(), -EBADF);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"target.bin"});
}

TEST_F(AtomicFileTest, RefusesTargetsThatAreNotRegularFiles) {
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    WriteBytes(temp / "outside.txt", kOld);
    ASSERT_EQ(::symlink((temp / "outside.txt").c_str(), (dir + "/link").c_str()), 0);
    WriteBytes(dir + "/inside.txt", kOld);
    ASSERT_EQ(::symlink("inside.txt", (dir + "/inlink").c_str()), 0);
    struct Case {
        const char* name;
        int expected;
    };
    for (Case c : {Case{"folder", -EISDIR}, Case{"fifo", -EEXIST}, Case{"link", -EXDEV},
                   Case{"inlink", -ELOOP}}) {
        AtomicFileWriter writer(drive, c.name);
        EXPECT_EQ(writer.open(), c.expected) << c.name;
    }
    EXPECT_EQ(Entries(dir),
              (std::vector<std::string>{"fifo", "folder", "inlink", "inside.txt", "link"}));
    EXPECT_EQ(ReadBytes(dir + "/inside.txt"), kOld);
    EXPECT_EQ(ReadBytes(temp / "outside.txt"), kOld);
}

// A large file goes to its disk while it is written: each step of whole
// pages starts its writeback once, and a writeback that fails fails the
// write, with the old target kept and nothing left behind.
TEST_F(AtomicFileTest, WritebackStartsStepByStepAndItsFailureKeepsTheOldTarget) {
    // An odd size, so that steps end inside pages; a little over three steps.
    const std::string piece(64 * 1024 + 1, 'w');
    const std::size_t pieces = 3 * kWritebackStep / piece.size() + 1;
    auto writeLarge = [&] {
        AtomicFileWriter writer(drive, "target.bin");
        if (int r = writer.open()) return r;
        for (std::size_t i = 0; i < pieces; ++i) {
            if (int r = writer.write(piece.data(), piece.size())) return r;
        }
        return writer.commit();
    };
    const unsigned writeback = static_cast<unsigned>(io::Call::Writeback);

    io::FaultPlan::Arm(0, EIO, writeback);  // count only
    ASSERT_EQ(writeLarge(), 0);
    EXPECT_EQ(io::FaultPlan::Count(), 3u);
    io::FaultPlan::Disarm();
    EXPECT_EQ(ReadBytes(target()).size(), pieces * piece.size());

    for (std::uint64_t failAt : {1u, 3u}) {
        SCOPED_TRACE(failAt);
        WriteBytes(target(), kOld);
        io::FaultPlan::Arm(failAt, EIO, writeback);
        EXPECT_EQ(writeLarge(), -EIO);
        EXPECT_TRUE(io::FaultPlan::Fired());
        io::FaultPlan::Disarm();
        EXPECT_EQ(ReadBytes(target()), kOld);
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"target.bin"});
    }
}

TEST_F(AtomicFileTest, TemporaryNameFitsForTheLongestTarget) {
    std::string longest(255, 'n');
    AtomicFileWriter writer(drive, longest);
    ASSERT_EQ(writer.open(), 0);
    ASSERT_EQ(writer.write("x", 1), 0);
    ASSERT_EQ(writer.commit(), 0);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{longest});
}

// Every I/O call of a write and commit is made to fail in turn. Whenever the
// fault fires the result is negative, the old target (or its absence) is as
// before, and no temporary file is left; once K passes the last call, the
// write succeeds.
TEST_F(AtomicFileTest, FaultSweepNeverLosesTheOldTarget) {
    for (bool existing : {true, false}) {
        for (int error : {EIO, ENOSPC, EACCES}) {
            std::uint64_t k = 1;
            for (;; ++k) {
                ::unlink(target().c_str());
                if (existing) WriteBytes(target(), kOld);
                io::FaultPlan::Arm(k, error);
                int r = writeAndCommit();
                bool fired = io::FaultPlan::Fired();
                io::FaultPlan::Disarm();
                SCOPED_TRACE("existing=" + std::to_string(existing) +
                             " errno=" + std::to_string(error) + " K=" + std::to_string(k));
                if (!fired) {
                    EXPECT_EQ(r, 0);
                    EXPECT_EQ(ReadBytes(target()), kNew);
                    break;
                }
                EXPECT_EQ(r, -error);
                if (existing) {
                    EXPECT_EQ(ReadBytes(target()), kOld);
                    EXPECT_EQ(Entries(dir), std::vector<std::string>{"target.bin"});
                } else {
                    EXPECT_TRUE(Entries(dir).empty());
                }
                ASSERT_LT(k, 100u) << "the sweep does not end";
            }
            // At the least: stat, open, stat of the /proc link, three writes,
            // fsync, link, close; open, fsync and close the folder; the rename
            // (two tries for a new target); the unlink of the old content for
            // an existing one.
            EXPECT_GE(k - 1, 14u);
        }
    }
}

}  // namespace
}  // namespace tavrin::ground
