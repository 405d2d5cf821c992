/*
 * Drives numbered-file steps (opening, printing lines, reading records, deleting, closing) against
 * a real folder in a temporary directory. Each test plants files with plain host calls, runs steps
 * through FileSteps, then compares the bytes and names left in the folder and the number and text
 * of the Failure thrown. The fixture gives each test its own SampleFolder and FileSteps, and
 * failureOf turns an expected throw into a value. Errors that a healthy disk does not give on
 * demand come from a fault plan, which has to be armed right before the step it is meant for.
 */
#include "console_runtime/file_steps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "console_runtime/failure.h"
#include "console_runtime/sample_folder.h"
#include "ground/file_io.h"
#include "support/temp_dir.h"

namespace tavrin::console_runtime {
namespace {

using test::Entries;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace io = ground::io;

// The next call of this kind fails with `error` (a positive errno).
void FailNextCall(io::Call call, int error) {
    // The fault waits for its own kind of call and lets others pass, so a fault on fsync can be
    // armed before a line is printed and still strike at closing.
    io::FaultPlan::Arm(1, error, static_cast<unsigned>(call));
}

class FileStepsTest : public ::testing::Test {
  protected:
    // Runs a step that must fail and returns its failure.
    Failure failureOf(const std::function<void()>& step) {
        // Only Failure is caught; an exception of another type goes on to GoogleTest, which fails
        // the test with it.
        try {
            step();
        } catch (const Failure& f) {
            return f;
        }
        // ADD_FAILURE records the error without returning, which a function with a return value
        // needs; the ASSERT macros work only in void functions.
        ADD_FAILURE() << "the step did not fail";
        return Failure(0, "");
    }
    std::string host(const std::string& name) const { return dir + "/" + name; }

    // The order of these four members matters: each is built from the one before. Destruction runs
    // backwards, so files is gone before its folder object, and the temporary directory goes last.
    TempDir temp;
    std::string dir = temp / "drive_c";
    SampleFolder drive{dir};
    FileSteps files{drive};

    // The plan is reached through static calls and outlives the fixture. This body runs before the
    // members are destroyed, so a fault still armed cannot strike their cleanup or the next test.
    ~FileStepsTest() override { io::FaultPlan::Disarm(); }
};

TEST_F(FileStepsTest, PrintLineWritesAnsiBytesWithCrLf) {
    WriteBytes(host("test.txt"), "a much longer old content that must be emptied first");
    files.OpenForOutput(1, u"c:\\test.txt");
    // In Windows-1252 the euro sign U+20AC is byte 0x80 and the quotes U+2018 and U+2019 are 0x91
    // and 0x92, so UTF-8 output or plain truncation to the low byte would fail the comparison
    // below.
    files.PrintLine(1, u"Price: 5\u20ac \u00e9\u2018x\u2019");
    files.PrintLine(1, u"");
    files.PrintLine(1, u"no byte: \u0100\u4e2d");
    files.CloseAll();
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(ReadBytes(host("test.txt")),
              "Price: 5\x80 \xe9\x91x\x92\r\n"
              "\r\n"
              "no byte: ??\r\n");
}

TEST_F(FileStepsTest, RandomAccessReadsOneByteRecords) {
    WriteBytes(host("test.dat"), std::string("A\x80\x81\xff", 4));
    files.OpenRandom(1, u"C:\\test.dat");
    ASSERT_EQ(files.Length(1), 4);
    EXPECT_EQ(files.GetRecord(1, 1), u'A');
    EXPECT_EQ(files.GetRecord(1, 2), u'\u20ac');
    // Byte 0x81 has no character in Windows-1252 and must come back as U+0081, not as a question
    // mark or an error.
    EXPECT_EQ(files.GetRecord(1, 3), u'\u0081');
    EXPECT_EQ(files.GetRecord(1, 4), u'\u00ff');
    EXPECT_EQ(files.GetRecord(1, 2), u'\u20ac');  // records in any order
    // Records count from 1. With four bytes in the file, 0 and -1 lie below the range and 5 is one
    // past its end.
    for (std::int64_t bad : {0, -1, 5}) {
        Failure f = failureOf([&] { files.GetRecord(1, bad); });
        EXPECT_EQ(f.number(), static_cast<int>(ErrorNumber::BadRecordNumber)) << bad;
        EXPECT_NE(f.description().find("C:\\test.dat"), std::string::npos) << f.description();
    }
    files.CloseAll();
}

TEST_F(FileStepsTest, KillDeletesAndReportsAMissingFile) {
    WriteBytes(host("test.dat"), "x");
    files.Kill(u"c:\\test.dat");
    EXPECT_TRUE(Entries(dir).empty());
    Failure f = failureOf([&] { files.Kill(u"c:\\test.dat"); });
    // The literal pins the number itself, so renumbering the enum would fail here.
    EXPECT_EQ(f.number(), 53);
    EXPECT_EQ(f.description(), "Deleting c:\\test.dat: file not found");
}

TEST_F(FileStepsTest, KillRefusesAnOpenFileAndAFolder) {
    files.OpenForOutput(1, u"c:\\test.txt");
    // The output has no name in the folder yet, so this refusal has to come from the table of open
    // files; a look at the disk alone would report a missing file.
    EXPECT_EQ(failureOf([&] { files.Kill(u"c:\\test.txt"); }).number(),
              static_cast<int>(ErrorNumber::FileAlreadyOpen));
    files.CloseAll();
    ASSERT_EQ(::mkdir(host("folder").c_str(), 0700), 0);
    EXPECT_EQ(failureOf([&] { files.Kill(u"c:\\folder"); }).number(),
              static_cast<int>(ErrorNumber::FileExists));
    // No line was printed, yet closing still puts an empty test.txt in place, and the refused
    // folder is still there.
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"folder", "test.txt"}));
}

TEST_F(FileStepsTest, OpeningReportsWhatStandsInTheWay) {
    // The usual sample names are taken by the wrong kinds of thing: test.txt is a directory and
    // test.dat a FIFO. The two links point at each other, so following either never ends.
    ASSERT_EQ(::mkdir(host("test.txt").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(host("test.dat").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("loop.b", host("loop.a").c_str()), 0);
    ASSERT_EQ(::symlink("loop.a", host("loop.b").c_str()), 0);
    struct Case {
        std::function<void()> step;
        ErrorNumber number;
        std::string description;
    };
    // A path that leaves the drive gives PathRefused, while c:\a:b stays on it but is no usable
    // name and gives BadFileName. Steps on a number that is not open have no path to show, so
    // their text names the number.
    const Case cases[] = {
        {[&] { files.OpenRandom(1, u"c:\\missing.dat"); }, ErrorNumber::FileNotFound,
         "Opening c:\\missing.dat for random access: file not found"},
        {[&] { files.OpenForOutput(1, u"c:\\test.txt"); }, ErrorNumber::FileExists,
         "Opening c:\\test.txt for output: is a directory"},
        {[&] { files.OpenRandom(1, u"c:\\test.txt"); }, ErrorNumber::FileExists,
         "Opening c:\\test.txt for random access: is a directory"},
        // A FIFO must neither hang the step nor be accepted.
        {[&] { files.OpenForOutput(1, u"c:\\test.dat"); }, ErrorNumber::FileExists,
         "Opening c:\\test.dat for output: not a regular file"},
        {[&] { files.OpenRandom(1, u"c:\\test.dat"); }, ErrorNumber::FileExists,
         "Opening c:\\test.dat for random access: not a regular file"},
        {[&] { files.OpenRandom(1, u"c:\\loop.a"); }, ErrorNumber::LinkInPlace,
         "Opening c:\\loop.a for random access: a symbolic link where a file must be"},
        {[&] { files.OpenForOutput(1, u"d:\\x"); }, ErrorNumber::PathRefused,
         "Opening d:\\x for output: path leads outside drive C:"},
        {[&] { files.OpenForOutput(1, u"c:\\..\\x"); }, ErrorNumber::PathRefused,
         "Opening c:\\..\\x for output: path leads outside drive C:"},
        {[&] { files.OpenForOutput(1, u"c:\\a:b"); }, ErrorNumber::BadFileName,
         "Opening c:\\a:b for output: bad file name"},
        {[&] { files.Kill(u"/etc/passwd"); }, ErrorNumber::PathRefused,
         "Deleting /etc/passwd: path leads outside drive C:"},
        {[&] { files.PrintLine(3, u"x"); }, ErrorNumber::FileNotOpen,
         "Writing to file #3: file not open"},
        {[&] { files.Length(3); }, ErrorNumber::FileNotOpen,
         "Taking the length of file #3: file not open"},
    };
    // The opening cases all use file number 1, so a failed open must leave the number free;
    // otherwise the next case would report FileAlreadyOpen.
    for (const Case& c : cases) {
        Failure f = failureOf(c.step);
        EXPECT_EQ(f.number(), static_cast<int>(c.number)) << c.description;
        EXPECT_EQ(f.description(), c.description);
    }
    EXPECT_EQ(files.OpenCount(), 0);
    // Only what was planted remains: no failed open created missing.dat or left a temporary file.
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"loop.a", "loop.b", "test.dat", "test.txt"}));
}

TEST_F(FileStepsTest, FileNumbersAndModesAreChecked) {
    WriteBytes(host("test.dat"), "abc");
    files.OpenForOutput(1, u"c:\\test.txt");
    // The path differs from the one open as #1; the number alone is the conflict.
    EXPECT_EQ(failureOf([&] { files.OpenRandom(1, u"c:\\test.dat"); }).number(),
              static_cast<int>(ErrorNumber::FileAlreadyOpen));
    files.OpenRandom(2, u"c:\\test.dat");
    EXPECT_EQ(files.OpenCount(), 2);
    // Each open file accepts only the steps of its mode: #2 is random access and refuses printing,
    // #1 is output and refuses reading records.
    EXPECT_EQ(failureOf([&] { files.PrintLine(2, u"x"); }).number(),
              static_cast<int>(ErrorNumber::BadFileMode));
    EXPECT_EQ(failureOf([&] { files.GetRecord(1, 1); }).number(),
              static_cast<int>(ErrorNumber::BadFileMode));
    files.CloseAll();
    EXPECT_EQ(files.OpenCount(), 0);
    files.OpenRandom(1, u"c:\\test.dat");  // the number is free again
    EXPECT_EQ(files.Length(1), 3);
}

// Output goes to a temporary file that takes the name only when complete, so
// whatever stands at the name (a link to a file outside drive C:, a hard link
// to one, a link loop, a link to another sample file) is replaced and the file
// it led to keeps its bytes.
TEST_F(FileStepsTest, OutputReplacesALinkAtTheNameAndNeverWritesThroughIt) {
    const std::string outside = temp / "outside.txt";
    struct Case {
        const char* what;
        // Returns the result of the system call, so 0 means the obstacle is in place.
        std::function<int()> plant;  // puts something at c:\test.txt
    };
    const Case cases[] = {
        {"link outside", [&] { return ::symlink(outside.c_str(), host("test.txt").c_str()); }},
        {"hard link", [&] { return ::link(outside.c_str(), host("test.txt").c_str()); }},
        {"link loop", [&] { return ::symlink("test.txt", host("test.txt").c_str()); }},
        {"link inside", [&] { return ::symlink("test.dat", host("test.txt").c_str()); }},
        {"nothing", [] { return 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(outside, "outside, keep me");
        WriteBytes(host("test.dat"), "inside, keep me");
        ASSERT_EQ(c.plant(), 0);
        // With the mask cleared, the mode checked below is what the code asked for. Under a mask
        // of 077, a file requested as 0666 would also come out as 0600 and hide the difference.
        const mode_t oldMask = ::umask(0);
        files.OpenForOutput(1, u"c:\\test.txt");
        ::umask(oldMask);
        files.PrintLine(1, u"new line");
        files.CloseAll();
        struct stat st {};
        // lstat looks at the name itself; stat would follow a link left there and report its
        // target as a regular file.
        ASSERT_EQ(::lstat(host("test.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // A count of 1 shows that the name no longer shares its file with outside.txt, as it did
        // in the hard link case.
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(ReadBytes(host("test.txt")), "new line\r\n");
        EXPECT_EQ(ReadBytes(outside), "outside, keep me");
        EXPECT_EQ(ReadBytes(host("test.dat")), "inside, keep me");
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"test.dat", "test.txt"}));
        // Both go before the next round, because symlink and link fail with EEXIST when the name
        // is taken.
        std::filesystem::remove(host("test.txt"));
        std::filesystem::remove(outside);
    }
}

// Until CloseAll the name keeps what it held and the file being written has
// no name at all, so a kill leaves nothing; a write or a closing step that
// fails, or files never closed, leave the name so and leave no temporary file.
TEST_F(FileStepsTest, OutputIsOnlyEverSeenComplete) {
    WriteBytes(host("test.txt"), "old");
    files.OpenForOutput(1, u"c:\\test.txt");
    files.PrintLine(1, u"first");
    EXPECT_EQ(ReadBytes(host("test.txt")), "old");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"test.txt"});
    files.CloseAll();
    EXPECT_EQ(ReadBytes(host("test.txt")), "first\r\n");

    struct Case {
        const char* what;
        io::Call call;
        int error;
    };
    const Case cases[] = {
        {"write", io::Call::Write, ENOSPC},
        {"fsync", io::Call::Fsync, EIO},
        {"close", io::Call::Close, EIO},
        {"rename", io::Call::Rename, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.OpenForOutput(1, u"c:\\test.txt");
        FailNextCall(c.call, c.error);
        // A failed write shows up in PrintLine itself; the other three faults stay pending until
        // CloseAll syncs, closes and renames.
        if (c.call == io::Call::Write) {
            EXPECT_EQ(failureOf([&] { files.PrintLine(1, u"second"); }).number(), 61);
            files.CloseAll();  // an unfinished file never takes the name
        } else {
            files.PrintLine(1, u"second");
            EXPECT_EQ(failureOf([&] { files.CloseAll(); }).number(),
                      static_cast<int>(ErrorNumber::DeviceIoError));
        }
        // The number is released even when CloseAll throws, so the next round can open #1 again.
        EXPECT_EQ(files.OpenCount(), 0);
        EXPECT_EQ(ReadBytes(host("test.txt")), "first\r\n");
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"test.txt"});
    }
    {
        // A second FileSteps on the same folder, in its own scope, so that its destructor runs
        // without CloseAll before the checks below.
        FileSteps unfinished(drive);
        unfinished.OpenForOutput(1, u"c:\\test.txt");
        unfinished.PrintLine(1, u"never closed");
    }
    EXPECT_EQ(ReadBytes(host("test.txt")), "first\r\n");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"test.txt"});
}

// Failed system calls keep their cause and name the step and the path.
TEST_F(FileStepsTest, InjectedFaultsBecomeCataloguedFailures) {
    FailNextCall(io::Call::Open, EACCES);
    Failure open = failureOf([&] { files.OpenForOutput(1, u"c:\\test.txt"); });
    EXPECT_EQ(open.number(), 70);
    EXPECT_EQ(open.description(), "Opening c:\\test.txt for output: permission denied");

    // The same number and path open normally now: the fault struck once and the failed open kept
    // nothing.
    files.OpenForOutput(1, u"c:\\test.txt");
    FailNextCall(io::Call::Write, ENOSPC);
    Failure write = failureOf([&] { files.PrintLine(1, u"x"); });
    EXPECT_EQ(write.number(), 61);
    EXPECT_EQ(write.description(), "Writing to c:\\test.txt: disk full");

    // The failed write left #1 open, so CloseAll still has a descriptor to close, and that is
    // where this fault strikes.
    FailNextCall(io::Call::Close, EIO);
    Failure close = failureOf([&] { files.CloseAll(); });
    EXPECT_EQ(close.number(), static_cast<int>(ErrorNumber::DeviceIoError));
    EXPECT_EQ(files.OpenCount(), 0);  // closed all the same
}

}  // namespace
}  // namespace tavrin::console_runtime
