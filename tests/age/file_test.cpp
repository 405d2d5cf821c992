// The file entry points over the I/O layer: real files in a drive
// directory, and injected I/O faults mapped to their statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "age/age_file.h"
#include "age_temp_dir.h"
#include "age_test_support.h"
#include "ground/atomic_file.h"
#include "ground/drive_c.h"
#include "ground/file_io.h"

namespace tavrin::age {
namespace {

using ground::AtomicFileWriter;
using ground::DriveC;
namespace io = ground::io;
using testing::Bytes;
using testing::RandomBytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The tests write a plaintext into a temporary folder, open it through DriveC, and stream it
// through EncryptFile or DecryptFile into an AtomicFileWriter. The writer has to be opened before
// the stream runs, and the target is committed only after the stream reports Ok. The results are
// then judged by the returned StreamResult, the committed file's bytes and size, or the blocks it
// occupies. The fault tests arm io::FaultPlan, which is shared by the whole process, between
// opening the files and running the stream.
const std::vector<unsigned char> kPass = Bytes("12345678");

class AgeFiles : public ::testing::Test {
  protected:
    // The plan is static and would outlive the test, so a body that ends early must not leave a
    // fault armed for the next one.
    void TearDown() override { io::FaultPlan::Disarm(); }

    StreamResult Encrypt(const std::string& from, const std::string& to, bool armored,
                         bool commit = true) {
        io::Fd source(drive_.openBeneath(from, O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(source.valid());
        AtomicFileWriter out(drive_, to);
        EXPECT_EQ(out.open(), 0);
        StreamOptions options;
        options.armored = armored;
        // scrypt's cost is two to this power, here 1024, which keeps the many runs quick.
        options.workFactor = 10;
        const StreamResult r = EncryptFile(source.get(), out, kPass, options);
        // A failed stream leaves the writer uncommitted and hands the status to the caller to
        // judge.
        if (commit && r.status == EngineStatus::Ok) {
            EXPECT_EQ(out.commit(), 0);
        }
        return r;
    }

    StreamResult Decrypt(const std::string& from, const std::string& to) {
        io::Fd source(drive_.openBeneath(from, O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(source.valid());
        AtomicFileWriter out(drive_, to);
        EXPECT_EQ(out.open(), 0);
        // Default options are enough: whether the file is armored is found from its content and
        // reported in the result.
        const StreamResult r = DecryptFile(source.get(), out, kPass, StreamOptions{});
        if (r.status == EngineStatus::Ok) {
            EXPECT_EQ(out.commit(), 0);
        }
        return r;
    }

    TempDir dir_;
    // Must stay below dir_, whose path it is built from. Members are destroyed in reverse order,
    // so the drive also goes before its folder.
    DriveC drive_{dir_.path().string()};
};

TEST_F(AgeFiles, RoundTripThroughFilesReportsSizes) {
    // Four full 65536-byte chunks and a last one of 37856 bytes, so the stream has to handle both
    // whole and partial chunks.
    const std::vector<unsigned char> plain = RandomBytes(300000);
    WriteFile((dir_ / "plain"), plain);
    // The second pass uses the same names, so its commits also have to replace existing files.
    for (bool armored : {false, true}) {
        SCOPED_TRACE(armored ? "armored" : "binary");
        const StreamResult enc = Encrypt("plain", "sealed", armored);
        ASSERT_EQ(enc.status, EngineStatus::Ok) << EngineStatusName(enc.status);
        EXPECT_EQ(enc.plaintextBytes, plain.size());
        EXPECT_EQ(enc.armored, armored);
        EXPECT_EQ(enc.fileBytes, std::filesystem::file_size((dir_ / "sealed")));

        const StreamResult dec = Decrypt("sealed", "opened");
        ASSERT_EQ(dec.status, EngineStatus::Ok) << EngineStatusName(dec.status);
        EXPECT_EQ(dec.armored, armored);
        EXPECT_EQ(dec.plaintextBytes, plain.size());
        // In both directions fileBytes is the size of the age file, never that of the plaintext,
        // so the two results must agree.
        EXPECT_EQ(dec.fileBytes, enc.fileBytes);
        EXPECT_TRUE(ReadFile((dir_ / "opened")) == plain);
    }
}

// Where the target lives in memory (tmpfs), encryption reserves the start of
// the file it will write, and decryption the plaintext's space while scrypt
// runs, from the size of the age file. No reservation may outgrow the file,
// which would leave memory allocated past the end of the committed file.
TEST(AgeFileSpace, ReservesNoSpacePastTheEnd) {
    const std::filesystem::path shm = "/dev/shm";
    if (!std::filesystem::is_directory(shm)) GTEST_SKIP() << "no tmpfs at " << shm;
    TempDir dir(shm);
    DriveC drive(dir.path().string());
    const auto expectNoSpacePastTheEnd = [&](const std::string& name) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
        // st_blocks counts units of 512 bytes whatever the file system's block size. The 64 KiB
        // allow for rounding up to whole pages: with 4096-byte pages the 5243003 bytes of
        // plaintext take 1281 pages, or 5246976 bytes, well inside the limit.
        EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512,
                  static_cast<std::uint64_t>(st.st_size) + 64 * 1024);
    };
    const auto run = [&](const std::string& from, const std::string& to, bool encrypt,
                         bool armored) {
        io::Fd source(drive.openBeneath(from, O_RDONLY | O_CLOEXEC));
        AtomicFileWriter out(drive, to);
        EXPECT_EQ(out.open(), 0);
        StreamOptions options;
        // Matters for encryption only. The decryptions below pass false for armored files as well.
        options.armored = armored;
        options.workFactor = 10;
        const StreamResult r = encrypt ? EncryptFile(source.get(), out, kPass, options)
                                       : DecryptFile(source.get(), out, kPass, options);
        EXPECT_EQ(r.status, EngineStatus::Ok) << EngineStatusName(r.status);
        EXPECT_EQ(out.commit(), 0);
    };
    // 80 full chunks and 123 bytes. The size has to be large for a wrong estimate to show: armor
    // lines carry 48 bytes in 65 characters with LF and 66 with CRLF, so taking CRLF armor for LF
    // would reserve about 80000 bytes too many, more than the 65536 allowed.
    const std::vector<unsigned char> plain = RandomBytes(5 * 1024 * 1024 + 123);
    WriteFile((dir / "plain"), plain);
    run("plain", "binary", true, false);
    run("plain", "armored", true, true);
    expectNoSpacePastTheEnd("binary");
    expectNoSpacePastTheEnd("armored");
    // The shortest armor for its plaintext has LF line ends, the longest CRLF.
    std::vector<unsigned char> withCrLf;
    for (unsigned char c : ReadFile((dir / "armored"))) {
        // Adds one byte per line and leaves the content alone, so the same plaintext now comes
        // from a larger file.
        if (c == '\n') withCrLf.push_back('\r');
        withCrLf.push_back(c);
    }
    WriteFile((dir / "armored-crlf"), withCrLf);
    for (const char* name : {"binary", "armored", "armored-crlf"}) {
        SCOPED_TRACE(name);
        run(name, "opened", false, false);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "opened").c_str(), &st), 0);
        // The size is checked first, since a truncated file could also pass the check on its
        // space.
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), plain.size());
        expectNoSpacePastTheEnd("opened");
    }
}

struct Fault {
    int error;
    // An io::Call value as an unsigned number, which tells FaultPlan::Arm the kind of call to
    // fail.
    unsigned calls;
    bool duringDecrypt;
    EngineStatus expected;
};

TEST_F(AgeFiles, MapsInjectedFaults) {
    // Large enough that the payload is read and written in several calls.
    WriteFile((dir_ / "plain"), RandomBytes(40 * 65536));
    // Made before any fault is armed, so the decrypting cases start from a valid file.
    ASSERT_EQ(Encrypt("plain", "sealed", false).status, EngineStatus::Ok);
    // Errors that mean the same to the user share a status: a full disk and an exhausted quota are
    // both DiskFull, while a read-only file system is told apart from a plain I/O error.
    const Fault faults[] = {
        {ENOSPC, static_cast<unsigned>(io::Call::Write), false, EngineStatus::DiskFull},
        {EDQUOT, static_cast<unsigned>(io::Call::Write), true, EngineStatus::DiskFull},
        {EROFS, static_cast<unsigned>(io::Call::Write), false, EngineStatus::TargetNotWritable},
        {EIO, static_cast<unsigned>(io::Call::Write), true, EngineStatus::Io},
        {EIO, static_cast<unsigned>(io::Call::Read), false, EngineStatus::Io},
        {EIO, static_cast<unsigned>(io::Call::Read), true, EngineStatus::Io},
    };
    for (const Fault& f : faults) {
        // Fail the third call of the kind: past the header, inside the payload.
        for (std::uint64_t at : {1u, 3u}) {
            SCOPED_TRACE(::testing::Message() << "errno " << f.error << " at call " << at
                                              << (f.duringDecrypt ? " decrypting" : " encrypting"));
            io::Fd source(drive_.openBeneath(f.duringDecrypt ? "sealed" : "plain", O_RDONLY));
            AtomicFileWriter out(drive_, "target");
            ASSERT_EQ(out.open(), 0);
            // Armed only now, so that opening the source and the target cannot use up the fault.
            io::FaultPlan::Arm(at, f.error, f.calls);
            StreamResult r;
            if (f.duringDecrypt) {
                r = DecryptFile(source.get(), out, kPass, StreamOptions{});
            } else {
                StreamOptions options;
                options.workFactor = 10;
                r = EncryptFile(source.get(), out, kPass, options);
            }
            // Tells a fault that was never reached from one mapped to the wrong status. It is
            // asked before Disarm ends the plan.
            EXPECT_TRUE(io::FaultPlan::Fired());
            io::FaultPlan::Disarm();
            EXPECT_EQ(r.status, f.expected) << EngineStatusName(r.status);
        }
    }
}

TEST_F(AgeFiles, DirectoryAsSourceIsUnreadable) {
    std::filesystem::create_directory(dir_.path() / "folder");
    // Opening a folder read-only succeeds, so the refusal has to come from DecryptFile itself, and
    // with a status of its own instead of the general Io.
    io::Fd source(drive_.openBeneath("folder", O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(source.valid());
    AtomicFileWriter out(drive_, "target");
    ASSERT_EQ(out.open(), 0);
    EXPECT_EQ(DecryptFile(source.get(), out, kPass, StreamOptions{}).status,
              EngineStatus::SourceUnreadable);
}

}  // namespace
}  // namespace tavrin::age
