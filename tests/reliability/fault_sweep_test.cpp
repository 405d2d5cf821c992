// Every I/O call of every file operation made to fail in turn: the operation
// reports failure and drive C: is exactly as before (source, an existing or an
// absent target, no temporary file), or, when the operation could absorb the
// fault, the result is complete and correct.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>

#include "file_operations.h"
#include "ground/atomic_file.h"
#include "ground/file_io.h"
#include "support/engine_fixture.h"

namespace tavrin::reliability {
namespace {

namespace io = ground::io;
using test::EngineTest;

// One kind of failure to inject: the errno value to report and a bit mask of the I/O calls it
// applies to. The label only serves traces and the final report.
struct Fault {
    const char* label;
    int error;
    unsigned calls;
};

// Each constant turns one io::Call value into a mask for Fault::calls, where io::kAllCalls stands
// for every kind together.
constexpr unsigned kWrite = static_cast<unsigned>(io::Call::Write);
constexpr unsigned kFsync = static_cast<unsigned>(io::Call::Fsync);
constexpr unsigned kOpen = static_cast<unsigned>(io::Call::Open);
constexpr unsigned kRename = static_cast<unsigned>(io::Call::Rename);

const Fault kFaults[] = {
    {"ENOSPC on write", ENOSPC, kWrite},     {"EIO on write", EIO, kWrite},
    {"EIO on fsync", EIO, kFsync},           {"EACCES on open", EACCES, kOpen},
    {"EIO on rename", EIO, kRename},         {"EXDEV on rename", EXDEV, kRename},
    {"EIO on any call", EIO, io::kAllCalls},
};

// Totals for one operation over all faults and both target states. Each injected fault ends up in
// exactly one of the other two counters, so injected equals refused plus absorbed.
struct Tally {
    std::uint64_t injected = 0;
    std::uint64_t refused = 0;   // negative status, drive C: as before
    std::uint64_t absorbed = 0;  // fault absorbed, result complete and correct
    std::string absorbedCalls;   // which ones, for the report
};

class FaultSweepTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        KeyText();
        KeyBinary();
        // 197842 bytes: three full 64 KiB chunks of the age format and a last one of 1234 bytes,
        // so faults can also strike in the middle of a file.
        plaintext_ = test::PatternBytes(3 * 65536 + 1234, 7);
    }
    void TearDown() override {
        // Disarmed before the base class cleans up, so a test that was left early cannot make the
        // cleanup hit an injected fault.
        io::FaultPlan::Disarm();
        EngineTest::TearDown();
    }

    std::int32_t Run(const FileOperation& op, const std::u16string& text) {
        // Call takes its argument by reference and may rewrite it, so each run gets its own copy
        // and the caller can reuse the text.
        EngineArg arg = text;
        return NewEngine()->Call(op.op, arg);
    }

    void Clear() {
        for (const auto& entry : std::filesystem::directory_iterator(driveC_)) {
            std::filesystem::remove_all(entry.path());
        }
    }

    // The age file of a side for the decrypting operations.
    std::string AgeFileFor(EngineSide side) {
        Clear();
        WriteFile("plain", plaintext_);
        const auto status =
            side == EngineSide::Text
                ? Run(EngineOperation(EngineOp::EncryptTextExpanded), u"c:\\plain c:\\made")
                : Run(EngineOperation(EngineOp::EncryptBinaryFile), u"c:\\plain c:\\made");
        EXPECT_EQ(status, 0);
        // Kept in memory because prepare() empties drive C: before every run and writes these same
        // bytes back as the source.
        std::string bytes = ReadFile("made");
        Clear();
        return bytes;
    }

    // Whether a result the operation reported as done is what it should be.
    void ExpectComplete(const FileOperation& op, const std::string& target) {
        if (op.form == ArgumentForm::Scramble) {
            EXPECT_EQ(ReadFile(target), expected_);
        } else if (op.side == EngineSide::None) {
            EXPECT_EQ(ReadFile(target), expected_);
        } else if (Decrypts(op)) {
            EXPECT_EQ(ReadFile(target), plaintext_);
        } else {
            // age encryption is randomised, so two correct results differ byte for byte. The file
            // is decrypted with the same side's key instead and compared with the plaintext; the
            // plan is already disarmed by then.
            const auto& decrypt =
                EngineOperation(op.side == EngineSide::Text ? EngineOp::DecryptTextExpanded
                                                            : EngineOp::DecryptBinaryFile);
            ASSERT_EQ(Run(decrypt, u"c:\\" + Utf16(target) + u" c:\\check.out"), 0);
            EXPECT_EQ(ReadFile("check.out"), plaintext_);
            std::filesystem::remove(PathOf("check.out"));
        }
    }

    static bool NoTemporaryFiles(const std::map<std::string, std::string>& entries) {
        for (const auto& [name, content] : entries) {
            // rfind with position 0 can only match at the start of the name, which makes this a
            // prefix test.
            if (name.rfind(ground::kTempFilePrefix, 0) == 0) return false;
        }
        return true;
    }

    std::string plaintext_;
    std::string expected_;  // scramble results, from a run without faults
};

// For each operation, target state and fault, a counting run finds how many matching calls there
// are, then one run per call makes just that call fail. With 5 matching writes, "EIO on write"
// costs one counting run and five runs with k from 1 to 5.
TEST_F(FaultSweepTest, EveryIoCallOfEveryFileOperationFailsSafely) {
    std::map<std::string, Tally> tallies;
    for (const FileOperation& op : FileOperations()) {
        SCOPED_TRACE(op.name);
        const std::string source = op.form == ArgumentForm::OnePath && Decrypts(op) ? "src.enc"
                                   : Decrypts(op)                                   ? "src.age"
                                   : op.form == ArgumentForm::Scramble              ? "test.dat"
                                                                                    : "src.txt";
        const std::string sourceBytes = Decrypts(op) ? AgeFileFor(op.side) : plaintext_;
        const std::string target = TargetFor(op, source, "dst.out");
        const std::u16string argument = ArgumentFor(op, source, "dst.out");
        const std::string oldTarget = "old target content that must survive\n";

        for (const bool targetExists : {true, false}) {
            // Scramble rewrites its source in place, so its target exists in every run and the
            // second state would have no meaning.
            if (op.form == ArgumentForm::Scramble && !targetExists) continue;
            SCOPED_TRACE(targetExists ? "existing target" : "no target");
            auto prepare = [&] {
                Clear();
                WriteFile(source, sourceBytes);
                // When the operation writes over its own source, the old target text must not
                // replace the source bytes just written.
                if (targetExists && target != source) WriteFile(target, oldTarget);
            };
            for (const Fault& fault : kFaults) {
                SCOPED_TRACE(fault.label);
                prepare();
                // Calls are numbered from 1, so position 0 only counts the matching calls and lets
                // all of them succeed.
                io::FaultPlan::Arm(0, fault.error, fault.calls);
                const auto clean = Run(op, argument);
                const std::uint64_t calls = io::FaultPlan::Count();
                io::FaultPlan::Disarm();
                ASSERT_EQ(clean, 0);
                // With no matching call the loop below would run zero times and the fault would
                // pass untested.
                ASSERT_GT(calls, 0u);
                // Saved now because the next prepare() deletes the file. Operations without a key
                // side must give the same bytes on every run for this comparison to hold.
                if (op.side == EngineSide::None) expected_ = ReadFile(target);

                for (std::uint64_t k = 1; k <= calls; ++k) {
                    SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(calls));
                    prepare();
                    const auto before = Snapshot();
                    io::FaultPlan::Arm(k, fault.error, fault.calls);
                    const auto status = Run(op, argument);
                    const bool fired = io::FaultPlan::Fired();
                    io::FaultPlan::Disarm();
                    // A fault that never fired proves nothing. This relies on each run making at
                    // least as many matching calls as the counting run did.
                    ASSERT_TRUE(fired);
                    Tally& tally = tallies[op.name];
                    ++tally.injected;
                    const auto after = Snapshot();
                    EXPECT_TRUE(NoTemporaryFiles(after));
                    if (status < 0) {
                        ++tally.refused;
                        EXPECT_TRUE(after == before) << "drive C: changed, status " << status;
                    } else {
                        ++tally.absorbed;
                        // Adds an entry such as " [EIO on fsync #2/3]": the second of three
                        // matching calls failed and the operation still succeeded.
                        tally.absorbedCalls += std::string(" [") + fault.label + " #" +
                                               std::to_string(k) + "/" + std::to_string(calls) +
                                               "]";
                        // Success must leave the source untouched, except for scramble, where the
                        // source is also the result.
                        EXPECT_EQ(after.at(source),
                                  op.form == ArgumentForm::Scramble ? expected_ : sourceBytes);
                        ExpectComplete(op, target);
                    }
                }
            }
        }
    }
    std::uint64_t total = 0;
    std::cout << "faults injected per operation (refused cleanly / absorbed with a "
                 "complete result):\n";
    for (const auto& [name, tally] : tallies) {
        std::cout << "  " << name << ": " << tally.injected << " (" << tally.refused << " / "
                  << tally.absorbed << ")" << tally.absorbedCalls << "\n";
        total += tally.injected;
    }
    std::cout << "  total: " << total << "\n";
    RecordProperty("faults_injected", static_cast<int>(total));
}

}  // namespace
}  // namespace tavrin::reliability
