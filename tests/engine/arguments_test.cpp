// Argument parsing is strict, and a refused argument touches nothing.
#include <gtest/gtest.h>

#include <vector>

#include "component/operation_catalogue.h"
#include "component/scramble.h"
#include "ground/utf_text.h"
#include "support/argument_shapes.h"
#include "support/engine_fixture.h"

namespace tavrin::test {
namespace {

using NamedOp = EngineOperationEntry;

// The catalogue's operations of one argument form, in interface order.
std::vector<NamedOp> OpsOfForm(ArgumentForm form) {
    std::vector<NamedOp> ops;
    for (const NamedOp& op : kEngineOperations) {
        if (op.form == form) ops.push_back(op);
    }
    return ops;
}

// Both lists come from a scan of kEngineOperations, so a catalogue row added with one of these
// forms joins the tests below without an edit here.
const std::vector<NamedOp> kTwoPathOps = OpsOfForm(ArgumentForm::TwoPaths);
const std::vector<NamedOp> kOnePathOps = OpsOfForm(ArgumentForm::OnePath);

struct ArgCase {
    std::u16string arg;
    EngineStatus expected;
};

class ArgumentsTest : public EngineTest {
  protected:
    // Both sides are keyed so that a refusal comes from the argument and not from a missing key.
    // test.txt is a usable source, test.out an existing target, and dir a folder that some of the
    // refused paths try to reach into.
    void SetUp() override {
        EngineTest::SetUp();
        KeyText();
        KeyBinary();
        WriteFile("test.txt", "This is the source.\r\n");
        WriteFile("test.out", "old target");
        std::filesystem::create_directory(PathOf("dir"));
    }

    // The snapshot is taken before the engine runs, so a target created, truncated or replaced on
    // the way to a refusal shows up as a difference.
    void ExpectRefusedUntouched(const NamedOp& op, const ArgCase& c) {
        SCOPED_TRACE(std::string(op.name) + " \"" + Utf16ToUtf8Lossy(c.arg) + "\"");
        const auto before = Snapshot();
        // The call takes its argument by reference and the expanded forms write their reply there,
        // so it gets a copy and c.arg stays intact for the comparison.
        EngineArg arg = c.arg;
        const auto status = NewEngine()->Call(op.op, arg);
        EXPECT_EQ(status, ToInt(c.expected)) << "got " << EngineStatusName(status);
        EXPECT_EQ(arg, c.arg);
        EXPECT_EQ(Snapshot(), before);
    }
};

std::u16string Huge() {
    // Three characters of prefix and 10,000,000 letters make 10,000,003 code units without a
    // space, so this is one overlong path.
    return u"c:\\" + std::u16string(10'000'000, u'a');
}

TEST_F(ArgumentsTest, TwoPathFormIsStrict) {
    // In this list BadArgument means that the text does not split into two paths, and PathRefused
    // that one of the two is unusable. Huge() has no space and falls under the first; followed by
    // a second path it falls under the second. The explicit length in the NUL case carries the NUL
    // into the string; built from the literal alone, the text would end at c:\te.
    std::vector<ArgCase> cases = {
        {u"", EngineStatus::BadArgument},
        {u" ", EngineStatus::BadArgument},
        {u"  ", EngineStatus::BadArgument},
        {u"d:\\test.txt c:\\test.new", EngineStatus::PathRefused},
        {u"c:\\test.txt \\\\server\\x", EngineStatus::PathRefused},
        {u"c:\\..\\test.txt c:\\test.new", EngineStatus::PathRefused},
        {u"c:\\dir\\x c:\\test.new", EngineStatus::PathRefused},
        {u"c:\\test.txt c:\\dir\\x", EngineStatus::PathRefused},
        {u"c:test.txt c:\\test.new", EngineStatus::PathRefused},
        {u"/etc/passwd c:\\test.new", EngineStatus::PathRefused},
        {u"c:\\test.txt c:\\", EngineStatus::PathRefused},
        {std::u16string(u"c:\\test.txt c:\\te\0st", 19), EngineStatus::PathRefused},
        {u"c:\\test.txt c:\\" + std::u16string(300, u'n'), EngineStatus::PathRefused},
        {Huge(), EngineStatus::BadArgument},
        {Huge() + u" c:\\test.new", EngineStatus::PathRefused},
    };
    // The shapes every two-path operation refuses, shared with the hostile-input test.
    for (const ArgumentShape& shape : TwoPathShapes()) {
        cases.push_back({shape.make(u"c:\\test.txt", u"c:\\test.new"), shape.expected});
    }
    for (const NamedOp& op : kTwoPathOps) {
        for (const ArgCase& c : cases) ExpectRefusedUntouched(op, c);
    }
}

TEST_F(ArgumentsTest, OnePathFormIsStrict) {
    // Huge() is a complete, if overlong, path in this form, so it gives PathRefused here and not
    // BadArgument as in the two-path list.
    std::vector<ArgCase> cases = {
        {u"", EngineStatus::BadArgument},
        {u" ", EngineStatus::BadArgument},
        {u"d:\\test.txt", EngineStatus::PathRefused},
        {u"\\\\server\\test.txt", EngineStatus::PathRefused},
        {u"c:\\..\\test.txt", EngineStatus::PathRefused},
        {u"c:\\dir\\test.txt", EngineStatus::PathRefused},
        {u"c:test.txt", EngineStatus::PathRefused},
        {u"c:\\", EngineStatus::PathRefused},
        {Huge(), EngineStatus::PathRefused},
    };
    for (const ArgumentShape& shape : OnePathShapes()) {
        cases.push_back({shape.make(u"c:\\test.txt", u"c:\\test.out"), shape.expected});
    }
    for (const NamedOp& op : kOnePathOps) {
        for (const ArgCase& c : cases) ExpectRefusedUntouched(op, c);
    }
    // The derived target would be the source itself.
    WriteFile("x.enc", "age or not");
    WriteFile("x.dec", "plain");
    // Replacing the extension of x.enc by enc gives x.enc again. The file exists, so the refusal
    // cannot be put down to a missing source.
    ExpectRefusedUntouched(EngineOperation(EngineOp::EncryptTextFile),
                           {u"c:\\x.enc", EngineStatus::SameFile});
    ExpectRefusedUntouched(EngineOperation(EngineOp::DecryptTextFile),
                           {u"c:\\x.dec", EngineStatus::SameFile});
}

TEST_F(ArgumentsTest, TargetThatIsTheSourceThroughAHardLinkIsRefused) {
    // The two names differ but share one inode, so comparing the path texts would not catch this.
    // The decrypting operations must also answer SameFile although test.txt is no age file, which
    // means that the check comes before any verdict on the content.
    std::filesystem::create_hard_link(PathOf("test.txt"), PathOf("link.txt"));
    for (const NamedOp& op : kTwoPathOps) {
        ExpectRefusedUntouched(op, {u"c:\\test.txt c:\\link.txt", EngineStatus::SameFile});
    }
}

TEST(ExtensionTest, ReplacesOrAppendsTheExtension) {
    // Only what follows the last dot is replaced, so a.b.txt keeps its a.b. A name without a dot
    // gets one, a trailing dot is reused and not doubled, and the case of the drive letter stays.
    EXPECT_EQ(WithExtension(u"c:\\test.txt", u"enc"), u"c:\\test.enc");
    EXPECT_EQ(WithExtension(u"c:\\a.b.txt", u"dec"), u"c:\\a.b.dec");
    EXPECT_EQ(WithExtension(u"c:\\notes", u"enc"), u"c:\\notes.enc");
    EXPECT_EQ(WithExtension(u"C:\\x.", u"enc"), u"C:\\x.enc");
}

TEST(ScrambleArgumentTest, ParsesOnlyTheExactForm) {
    struct Case {
        std::u16string arg;
        EngineStatus expected;
        int first = 0, second = 0;
    };
    // Each number is a sign column, space or minus, then digits without a leading zero, then a
    // colon. So " 12:" is read as 12, while "12:" lacks the sign column and "-0:" is refused
    // because zero is written " 0:" only. The range is -32768 to 32767. After the second colon the
    // rest is the path, which is why a doubled colon gives PathRefused and not BadArgument.
    const Case cases[] = {
        {u" 12: 34:c:\\test.dat", EngineStatus::Ok, 12, 34},
        {u"-5:-7:c:\\test.dat", EngineStatus::Ok, -5, -7},
        {u" 0: 0:c:\\test.dat", EngineStatus::Ok, 0, 0},
        {u" 32767:-32768:c:\\test.dat", EngineStatus::Ok, 32767, -32768},
        {u"12:34:c:\\x", EngineStatus::BadArgument},
        {u" 12:34:c:\\x", EngineStatus::BadArgument},
        {u"-0: 1:c:\\x", EngineStatus::BadArgument},
        {u" 32768: 1:c:\\x", EngineStatus::BadArgument},
        {u" 1:-32769:c:\\x", EngineStatus::BadArgument},
        {u" 012: 1:c:\\x", EngineStatus::BadArgument},
        {u" 00: 1:c:\\x", EngineStatus::BadArgument},
        {u"-05: 1:c:\\x", EngineStatus::BadArgument},
        {u" 123456: 1:c:\\x", EngineStatus::BadArgument},
        {u"  12: 1:c:\\x", EngineStatus::BadArgument},
        {u" +1: 1:c:\\x", EngineStatus::BadArgument},
        {u" 1 2: 3:c:\\x", EngineStatus::BadArgument},
        {u" \uff11: 1:c:\\x", EngineStatus::BadArgument},
        {u" 12: 34", EngineStatus::BadArgument},
        {u" 12: 34:", EngineStatus::BadArgument},
        {u" 12: 34c:\\x", EngineStatus::BadArgument},
        {u" 12: 34::c:\\x", EngineStatus::PathRefused},
        {u" 12: 34:c:\\x ", EngineStatus::BadArgument},
        {u": 34:c:\\x", EngineStatus::BadArgument},
        {u"", EngineStatus::BadArgument},
        {u" 12: 34:d:\\x", EngineStatus::PathRefused},
        {u" 12: 34:c:\\..\\x", EngineStatus::PathRefused},
        {u" 12: 34:c:\\dir\\x", EngineStatus::PathRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8Lossy(c.arg));
        ScrambleArgumentParts parts;
        EXPECT_EQ(ParseScrambleArgument(c.arg, parts), c.expected);
        // The parts are compared after a successful parse only; what a refused argument leaves in
        // them is not tested.
        if (c.expected == EngineStatus::Ok) {
            EXPECT_EQ(parts.first, c.first);
            EXPECT_EQ(parts.second, c.second);
            EXPECT_EQ(parts.path.name, "test.dat");
        }
    }
}

TEST_F(ArgumentsTest, ScrambleFileRefusesBadArgumentsUntouched) {
    WriteFile("test.dat", "scramble me");
    const NamedOp& scramble = EngineOperation(EngineOp::ScrambleFile);
    // The numbers are valid from the fourth case on, so the status there depends on the path: dir
    // exists but is a folder, none.dat does not exist, and d: is another drive.
    std::vector<ArgCase> cases = {
        {u"12:34:c:\\test.dat", EngineStatus::BadArgument},
        {u"-0:-7:c:\\test.dat", EngineStatus::BadArgument},
        {u" 32768: 1:c:\\test.dat", EngineStatus::BadArgument},
        {u" 1: 2:c:\\dir", EngineStatus::SourceUnreadable},
        {u" 1: 2:c:\\none.dat", EngineStatus::SourceMissing},
        {u" 1: 2:d:\\test.dat", EngineStatus::PathRefused},
    };
    for (const ArgumentShape& shape : ScrambleShapes()) {
        cases.push_back({shape.make(u"c:\\test.dat", u"c:\\test.txt"), shape.expected});
    }
    for (const ArgCase& c : cases) ExpectRefusedUntouched(scramble, c);
}

}  // namespace
}  // namespace tavrin::test
