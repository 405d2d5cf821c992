// ScrambleFile and XScramble: involutions, distinct pairs, chains, and that an
// I/O failure at any point leaves the target exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>

#include "ground/file_io.h"
#include "support/engine_fixture.h"

namespace tavrin::test {
namespace {

namespace io = ground::io;

// Runs both scrambling operations through a new engine per call, on files in the fixture's drive
// C: directory. ScrambleFile rewrites one file in place under the pair of numbers in its argument,
// while XScramble reads a source and writes a separate target under a fixed key. Applying the same
// operation twice restores the bytes, so the tests scramble, compare and scramble again. The last
// test counts the I/O calls of a good run and then fails them one by one.
class ScrambleTest : public EngineTest {
  protected:
    // Scrambling needs no keying: nothing is keyed here.
    std::int32_t Scramble(const std::u16string& text) {
        EngineArg arg = text;
        const auto status = NewEngine()->ScrambleFile(arg);
        EXPECT_EQ(arg, text) << "ScrambleFile leaves its argument alone";
        return status;
    }
    std::int32_t XScramble(const std::u16string& text) {
        EngineArg arg = text;
        return NewEngine()->XScramble(arg);
    }
};

TEST_F(ScrambleTest, ScrambleFileIsAnInvolutionForEverySize) {
    // The sizes surround the 65536-byte chunk: empty, one byte, one short of a chunk, exactly one,
    // one over, and many chunks with a 77-byte tail.
    const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 1024 * 1024 + 77};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string original = PatternBytes(size);
        WriteFile("test.dat", original);
        ASSERT_EQ(Scramble(u" 12: 34:c:\\test.dat"), 0);
        const std::string scrambled = ReadFile("test.dat");
        ASSERT_EQ(scrambled.size(), size);
        if (size > 0) {
            EXPECT_NE(scrambled, original);
        }
        // A keystream, not a constant: bytes across chunk borders differ from the source.
        if (size > 65536) {
            // Offset 65530 with length 12 covers six bytes on each side of the border at 65536.
            // For the 65537-byte file substr stops at the end and gives seven.
            EXPECT_NE(scrambled.substr(65530, 12), original.substr(65530, 12));
        }
        ASSERT_EQ(Scramble(u" 12: 34:c:\\test.dat"), 0);
        EXPECT_EQ(ReadFile("test.dat"), original);
    }
}

TEST_F(ScrambleTest, DifferentPairsScrambleDifferently) {
    const std::string original = PatternBytes(4096, 1);
    // Covers swapped numbers, negative ones, zeros, the limits of a signed 16-bit number, and a
    // pair that differs from the first by one in its second number only.
    const std::u16string pairs[] = {u" 12: 34:", u" 34: 12:",       u"-5:-7:",
                                    u" 0: 0:",   u" 32767:-32768:", u" 12: 35:"};
    std::vector<std::string> results;
    for (const auto& pair : pairs) {
        WriteFile("test.dat", original);
        ASSERT_EQ(Scramble(pair + u"c:\\test.dat"), 0);
        results.push_back(ReadFile("test.dat"));
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (std::size_t j = i + 1; j < results.size(); ++j) {
            EXPECT_NE(results[i], results[j]) << i << " vs " << j;
        }
    }
    // Another pair does not undo the scramble.
    WriteFile("test.dat", original);
    ASSERT_EQ(Scramble(u" 12: 34:c:\\test.dat"), 0);
    ASSERT_EQ(Scramble(u" 12: 35:c:\\test.dat"), 0);
    EXPECT_NE(ReadFile("test.dat"), original);
}

TEST_F(ScrambleTest, XScrambleChainGivesBackTheSource) {
    const std::string sample =
        "This is a test for the scrambled file call...Watch how the characters\r\n";
    WriteFile("test.txt", sample);
    ASSERT_EQ(XScramble(u"c:\\test.txt c:\\test.scr"), 0);
    // The scrambled file is now the source, so the second pass cancels the first and test.usr
    // holds the sample again.
    ASSERT_EQ(XScramble(u"c:\\test.scr c:\\test.usr"), 0);
    EXPECT_NE(ReadFile("test.scr"), sample);
    EXPECT_EQ(ReadFile("test.usr"), sample);
    EXPECT_EQ(ReadFile("test.txt"), sample);
    // The fixed key differs from any ScrambleFile pair's.
    WriteFile("test.dat", sample);
    ASSERT_EQ(Scramble(u" 0: 0:c:\\test.dat"), 0);
    EXPECT_NE(ReadFile("test.dat"), ReadFile("test.scr"));
    // And a large file, chunk borders included.
    const std::string big = PatternBytes(2 * 65536 + 3, 2);
    WriteFile("big.txt", big);
    ASSERT_EQ(XScramble(u"c:\\big.txt c:\\big.scr"), 0);
    ASSERT_EQ(XScramble(u"c:\\big.scr c:\\big.usr"), 0);
    EXPECT_EQ(ReadFile("big.usr"), big);
}

TEST_F(ScrambleTest, XScrambleRefusesItsOwnSourceAndMissingFiles) {
    WriteFile("test.txt", "abc");
    WriteFile("test.scr", "old");
    // Taken once both files exist, so the comparison at the end also shows that the old test.scr
    // survived the refused calls.
    const auto before = Snapshot();
    EXPECT_EQ(XScramble(u"c:\\test.txt c:\\test.txt"), ToInt(EngineStatus::SameFile));
    EXPECT_EQ(XScramble(u"c:\\none.txt c:\\test.scr"), ToInt(EngineStatus::SourceMissing));
    EXPECT_EQ(XScramble(u"c:\\test.txt"), ToInt(EngineStatus::BadArgument));
    EXPECT_EQ(Snapshot(), before);
}

// Fails each I/O call of one operation in turn: whatever the status, the
// target is either exactly as before (failure) or complete (success), the
// source is untouched and no temporary file remains.
struct SweepCase {
    const char* name;
    std::u16string arg;
    std::string source, target;
    // True runs ScrambleFile, where source and target are the same file. False runs XScramble,
    // which also gets an old target to preserve and a check that its source is unchanged.
    bool inPlace;
};

TEST_F(ScrambleTest, AnInjectedFaultAtAnyCallLeavesTheTargetWhole) {
    const std::string source = PatternBytes(3 * 65536 + 100, 3);
    const SweepCase cases[] = {
        {"ScrambleFile", u" 7: 9:c:\\test.dat", "test.dat", "test.dat", true},
        {"XScramble", u"c:\\test.txt c:\\test.scr", "test.txt", "test.scr", false},
    };
    const int errors[] = {EIO, ENOSPC, EACCES};
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before every attempt, because a successful one has replaced the target and, in
        // place, the source with it. Each fault thus meets the same starting files.
        auto prepare = [&] {
            WriteFile(c.source, source);
            if (!c.inPlace) WriteFile(c.target, "the old target");
        };
        prepare();
        // The sweep numbers calls from 1, so arming call 0 fails nothing. This run only counts the
        // calls and yields the finished target to compare with.
        io::FaultPlan::Arm(0, EIO);
        EngineArg arg = c.arg;
        ASSERT_EQ(c.inPlace ? NewEngine()->ScrambleFile(arg) : NewEngine()->XScramble(arg), 0);
        const std::uint64_t calls = io::FaultPlan::Count();
        io::FaultPlan::Disarm();
        const std::string complete = ReadFile(c.target);
        ASSERT_GT(calls, 3u);
        RecordProperty(std::string(c.name) + "_io_calls", static_cast<int>(calls));

        for (std::uint64_t k = 1; k <= calls; ++k) {
            SCOPED_TRACE(k);
            prepare();
            const std::string old = ReadFile(c.target);
            // The error code rotates with the call number: k = 1 gives ENOSPC, k = 2 EACCES, k = 3
            // EIO, then round again.
            io::FaultPlan::Arm(k, errors[k % 3]);
            EngineArg faulty = c.arg;
            const auto status =
                c.inPlace ? NewEngine()->ScrambleFile(faulty) : NewEngine()->XScramble(faulty);
            const bool fired = io::FaultPlan::Fired();
            // Disarmed before the files are read back, so that the checks themselves meet no
            // injected fault.
            io::FaultPlan::Disarm();
            EXPECT_TRUE(fired);
            const std::string now = ReadFile(c.target);
            // An injected fault need not make the operation fail. If it reports success, though,
            // the target must be the complete result, not the old content or a part.
            if (status < 0) {
                EXPECT_EQ(now, old) << EngineStatusName(status);
            } else {
                EXPECT_EQ(now, complete);
            }
            if (!c.inPlace) {
                EXPECT_EQ(ReadFile(c.source), source);
            }
            for (const auto& [name, content] : Snapshot()) {
                // Searching backwards from position 0 can match only at the start of the name, so
                // this is a prefix test.
                EXPECT_EQ(name.rfind(".tavrin-tmp-", 0), std::string::npos) << name;
            }
        }
    }
}

}  // namespace
}  // namespace tavrin::test
