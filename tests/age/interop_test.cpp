// Interoperability with the age command-line tool, which reads passphrases
// only from a terminal: it runs on a pseudo-terminal and the test types.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "age/age_file.h"
#include "age_temp_dir.h"
#include "age_terminal.h"
#include "age_test_support.h"
#include "ground/atomic_file.h"
#include "ground/drive_c.h"
#include "ground/file_io.h"

namespace tavrin::age {
namespace {

using ground::AtomicFileWriter;
using ground::DriveC;
namespace io = ground::io;
using testing::FindAgeTool;
using testing::RandomBytes;
using testing::ReadFile;
using testing::RunOnTerminal;
using testing::TempDir;
using testing::TerminalRun;
using testing::WriteFile;

// Kept as text because it is typed at the tool's prompts; pass() gives the same characters as
// bytes to our own side.
const std::string kPassText = "interop pass 42";

// Holds what both directions need: the tool's path, a directory the tool and our code share, and
// helpers that run our side. The tool gets full paths from dir_, our code names relative to
// drive_.
class AgeInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        tool_ = FindAgeTool();
        // A skip raised in SetUp keeps the test body from running, so no test starts with an empty
        // tool path.
        if (tool_.empty())
            GTEST_SKIP() << "the age tool is not on PATH: interoperability not tested";
    }

    // Views the constant string without copying it, and without its terminating null, which would
    // make it a different passphrase.
    std::span<const unsigned char> pass() const {
        return {reinterpret_cast<const unsigned char*>(kPassText.data()), kPassText.size()};
    }

    // The commit comes before the return, so the finished file is in place under its name when the
    // age tool is started on it.
    StreamResult EncryptOurs(const std::string& from, const std::string& to, bool armored, int wf) {
        io::Fd source(drive_.openBeneath(from, O_RDONLY | O_CLOEXEC));
        AtomicFileWriter out(drive_, to);
        EXPECT_EQ(out.open(), 0);
        StreamOptions options;
        options.armored = armored;
        options.workFactor = wf;
        const StreamResult r = EncryptFile(source.get(), out, pass(), options);
        if (r.status == EngineStatus::Ok) {
            EXPECT_EQ(out.commit(), 0);
        }
        return r;
    }

    // Uses default options: their limit on the work factor has to admit the one the tool chose.
    StreamResult DecryptOurs(const std::string& from, const std::string& to) {
        io::Fd source(drive_.openBeneath(from, O_RDONLY | O_CLOEXEC));
        AtomicFileWriter out(drive_, to);
        EXPECT_EQ(out.open(), 0);
        const StreamResult r = DecryptFile(source.get(), out, pass(), StreamOptions{});
        if (r.status == EngineStatus::Ok) {
            EXPECT_EQ(out.commit(), 0);
        }
        return r;
    }

    std::string tool_;
    TempDir dir_;
    DriveC drive_{dir_.path().string()};
};

struct Case {
    std::size_t size;
    bool armored;
    int workFactor;
};

TEST_F(AgeInterop, AgeDecryptsWhatWeWrite) {
    // The sizes sit on the edges of the 65536-byte chunks: nothing at all, one byte, exactly one
    // chunk, exactly two, and 200001, which is three full chunks and 3393 bytes. One row uses 18,
    // the tool's own usual factor, while the rest stay cheap.
    const Case cases[] = {
        {0, false, 10}, {1, true, 10}, {65536, false, 10}, {200001, true, 10}, {131072, false, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, armored " << c.armored
                                          << ", work factor " << c.workFactor);
        const std::vector<unsigned char> plain = RandomBytes(c.size);
        WriteFile((dir_ / "plain"), plain);
        ASSERT_EQ(EncryptOurs("plain", "ours.age", c.armored, c.workFactor).status,
                  EngineStatus::Ok);
        // Without this, the output of the previous pass could still be there and be compared in
        // place of a new one.
        std::filesystem::remove((dir_ / "by-age"));
        const TerminalRun run = RunOnTerminal(
            {tool_, "-d", "-o", (dir_ / "by-age"), (dir_ / "ours.age")}, {"passphrase"}, kPassText);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_TRUE(ReadFile((dir_ / "by-age")) == plain);
    }
}

TEST_F(AgeInterop, WeDecryptWhatAgeWrites) {
    // Only size and armor steer this test; the tool is given no work factor and picks its own.
    const Case cases[] = {{0, false, 18}, {0, true, 18}, {70000, false, 18}, {200001, true, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, armored " << c.armored);
        const std::vector<unsigned char> plain = RandomBytes(c.size);
        WriteFile((dir_ / "plain"), plain);
        std::filesystem::remove((dir_ / "theirs.age"));
        std::vector<std::string> argv = {tool_, "-p", "-o", (dir_ / "theirs.age")};
        // Options have to come before the input path, because the tool's flag parsing stops at the
        // first argument that is not a flag.
        if (c.armored) argv.push_back("-a");
        argv.push_back((dir_ / "plain"));
        // Encrypting asks for the passphrase twice, so two prompts are awaited here where
        // decrypting has one.
        const TerminalRun run =
            RunOnTerminal(argv, {"Enter passphrase", "Confirm passphrase"}, kPassText);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        const StreamResult r = DecryptOurs("theirs.age", "opened");
        ASSERT_EQ(r.status, EngineStatus::Ok) << EngineStatusName(r.status);
        // Nothing told DecryptOurs about armor, so this shows it was recognised from the tool's
        // file.
        EXPECT_EQ(r.armored, c.armored);
        EXPECT_TRUE(ReadFile((dir_ / "opened")) == plain);
    }
}

}  // namespace
}  // namespace tavrin::age
