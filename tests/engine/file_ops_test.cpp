// The age file operations through the real engine: round trips on both sides,
// the expanded forms' replies, and failures that leave every file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>

#include "component/key_store.h"
#include "ground/utf_text.h"
#include "support/engine_fixture.h"

namespace tavrin::test {
namespace {

using Op = std::int32_t (EncryptionEngine::*)(EngineArg&);

// The spaces before the line end and the CRLF are there on purpose: trimming or newline
// translation anywhere in a round trip would change the bytes.
constexpr char kSample[] = "This is a test of the encryption engine, line one of one.   \r\n";
constexpr char kArmorBegin[] = "-----BEGIN AGE ENCRYPTED FILE-----\n";
// The version line and the start of the scrypt stanza, which in the age format goes on with the
// salt and the work factor.
constexpr char kBinaryHeader[] = "age-encryption.org/v1\n-> scrypt ";

bool StartsWith(const std::string& text, const std::string& prefix) {
    // Comparing from position 0 clamps the length, so a text shorter than the prefix yields false
    // and does not throw.
    return text.compare(0, prefix.size(), prefix) == 0;
}

class FileOpsTest : public EngineTest {
  protected:
    // Both sides are keyed, so a test that needs an unkeyed side has to clear the key store
    // itself.
    void SetUp() override {
        EngineTest::SetUp();
        KeyText();
        KeyBinary();
        WriteFile("test.txt", kSample);
    }

    // Each call runs on an engine fresh from NewEngine(), so a round trip cannot lean on state
    // kept in one engine object. When left is given it receives the argument as the call left it:
    // the reply of an expanded form, or the unchanged text of a plain one. The text is taken by
    // value, so left may point to the caller's own variable.
    std::int32_t Run(Op op, std::u16string text, std::u16string* left = nullptr) {
        EngineArg arg = std::move(text);
        const auto status = ((*NewEngine()).*op)(arg);
        if (left != nullptr) *left = arg;
        return status;
    }

    // No temporary file of the atomic writer may be left behind.
    void ExpectNoTemporaryFiles() {
        for (const auto& [name, content] : Snapshot()) {
            EXPECT_FALSE(StartsWith(name, ".tavrin-tmp-")) << name;
        }
    }
};

TEST_F(FileOpsTest, TextFileRoundTripDerivesTheTargetNames) {
    std::u16string left;
    ASSERT_EQ(Run(&EncryptionEngine::EncryptTextFile, u"c:\\test.txt", &left), 0);
    EXPECT_EQ(left, u"c:\\test.txt") << "the plain forms give no reply";
    const std::string armored = ReadFile("test.enc");
    EXPECT_TRUE(StartsWith(armored, kArmorBegin)) << armored.substr(0, 40);
    // Decryption reads the test.enc written just above and derives test.dec, a third name, so the
    // original test.txt is still there to be compared.
    ASSERT_EQ(Run(&EncryptionEngine::DecryptTextFile, u"c:\\test.enc"), 0);
    EXPECT_EQ(ReadFile("test.dec"), kSample);
    EXPECT_EQ(ReadFile("test.txt"), kSample);

    // A name without an extension gets one appended.
    WriteFile("notes", "no dot");
    ASSERT_EQ(Run(&EncryptionEngine::EncryptTextFile, u"c:\\notes"), 0);
    ASSERT_EQ(Run(&EncryptionEngine::DecryptTextFile, u"c:\\notes.enc"), 0);
    EXPECT_EQ(ReadFile("notes.dec"), "no dot");
    ExpectNoTemporaryFiles();
}

TEST_F(FileOpsTest, BinaryFileRoundTripsAcrossChunkSizes) {
    // age seals its payload in chunks of 65536 bytes. The sizes cover an empty payload, a single
    // byte, exactly one full chunk, one byte spilling into a second chunk, and three full chunks
    // with 5 bytes over (196613). From the second round on the targets already exist and are
    // overwritten.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537},
                             std::size_t{3 * 65536 + 5}}) {
        SCOPED_TRACE(size);
        const std::string plain = PatternBytes(size);
        WriteFile("test.src", plain);
        ASSERT_EQ(Run(&EncryptionEngine::EncryptBinaryFile, u"c:\\test.src c:\\test.bin"), 0);
        const std::string sealed = ReadFile("test.bin");
        // In age the scrypt stanza line ends with the base-2 logarithm of the cost, so the " 10"
        // before a newline looked for below stands for 2^10 = 1024.
        EXPECT_TRUE(StartsWith(sealed, kBinaryHeader));
        // The configured work factor is the one written.
        EXPECT_NE(sealed.find(" 10\n"), std::string::npos);
        ASSERT_EQ(Run(&EncryptionEngine::DecryptBinaryFile, u"c:\\test.bin c:\\test.bdc"), 0);
        EXPECT_EQ(ReadFile("test.bdc"), plain);
    }
    ExpectNoTemporaryFiles();
}

TEST_F(FileOpsTest, ExpandedFormsReplyWithPathsAndSizes) {
    struct Case {
        const char* name;
        Op op;
        std::u16string arg;
        std::string target;
        std::string reply;  // "%S" and "%T": sizes of source and target
    };
    // The order matters: each decryption reads the file that the case before it wrote. The third
    // case spells its source with a capital C: and expects the reply to repeat that spelling. It
    // also expects armor, although it belongs to the binary side.
    const std::vector<Case> cases = {
        {"text encrypt", &EncryptionEngine::EncryptTextExpanded, u"c:\\test.txt c:\\test.txp",
         "test.txp",
         "Encrypted c:\\test.txt (%S bytes) into c:\\test.txp (%T bytes, ASCII-armored age, "
         "scrypt)."},
        {"text decrypt", &EncryptionEngine::DecryptTextExpanded, u"c:\\test.txp c:\\test.tdc",
         "test.tdc",
         "Decrypted c:\\test.txp (%S bytes, ASCII-armored age) into c:\\test.tdc (%T bytes)."},
        {"binary encrypt", &EncryptionEngine::EncryptBinaryFileExpand, u"C:\\test.txt c:\\test.exp",
         "test.exp",
         "Encrypted C:\\test.txt (%S bytes) into c:\\test.exp (%T bytes, ASCII-armored age, "
         "scrypt)."},
        {"binary decrypt", &EncryptionEngine::DecryptBinaryFileExpand, u"c:\\test.exp c:\\test.bdc",
         "test.bdc",
         "Decrypted c:\\test.exp (%S bytes, ASCII-armored age) into c:\\test.bdc (%T bytes)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string reply;
        ASSERT_EQ(Run(c.op, c.arg, &reply), 0);
        // Skips the three characters of the drive prefix and takes the next eight, so every source
        // in the table must have a name of exactly eight characters, such as test.txp.
        const std::string sourceName = Utf16ToUtf8Lossy(c.arg.substr(3, 8));
        std::string expected = c.reply;
        // The sizes are read after the call because the target does not exist before it, and an
        // encrypted size is not worth fixing in the table.
        expected.replace(expected.find("%S"), 2,
                         std::to_string(std::filesystem::file_size(PathOf(sourceName))));
        expected.replace(expected.find("%T"), 2,
                         std::to_string(std::filesystem::file_size(PathOf(c.target))));
        EXPECT_EQ(Utf16ToUtf8Lossy(reply), expected);
    }
    // Both decrypted files must equal the sample, since a reply with the right sizes says nothing
    // about the content.
    EXPECT_EQ(ReadFile("test.tdc"), kSample);
    EXPECT_EQ(ReadFile("test.bdc"), kSample);
}

TEST_F(FileOpsTest, DecryptDetectsBinaryAndArmoredAlike) {
    // One binary and one armored file are made from the same source, then each is opened by the
    // operation whose encrypting partner writes the other format. The format must therefore be
    // found in the content and not assumed from the operation.
    ASSERT_EQ(Run(&EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\test.bin"), 0);
    ASSERT_EQ(Run(&EncryptionEngine::EncryptBinaryFileExpand, u"c:\\test.txt c:\\test.exp"), 0);
    std::u16string reply;
    ASSERT_EQ(Run(&EncryptionEngine::DecryptBinaryFileExpand, u"c:\\test.bin c:\\a.out", &reply),
              0);
    EXPECT_NE(reply.find(u"binary age"), std::u16string::npos);
    ASSERT_EQ(Run(&EncryptionEngine::DecryptBinaryFile, u"c:\\test.exp c:\\b.out"), 0);
    EXPECT_EQ(ReadFile("a.out"), kSample);
    EXPECT_EQ(ReadFile("b.out"), kSample);
}

TEST_F(FileOpsTest, WrongKeyLeavesAnExistingTargetUntouched) {
    ASSERT_EQ(Run(&EncryptionEngine::EncryptTextExpanded, u"c:\\test.txt c:\\test.txp"), 0);
    WriteFile("test.tdc", "the old target");
    // The binary side's key is another passphrase.
    const auto before = Snapshot();
    // The file was sealed on the text side and is opened here on the binary side. The one snapshot
    // serves both attempts, so the old target has to survive the two failures in a row.
    EXPECT_EQ(Run(&EncryptionEngine::DecryptBinaryFileExpand, u"c:\\test.txp c:\\test.tdc"),
              ToInt(EngineStatus::WrongPassphrase));
    EXPECT_EQ(Snapshot(), before);
    // So is the text side re-keyed with another key.
    KeyText(u"87654321");
    EXPECT_EQ(Run(&EncryptionEngine::DecryptTextExpanded, u"c:\\test.txp c:\\test.tdc"),
              ToInt(EngineStatus::WrongPassphrase));
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(FileOpsTest, FailuresHaveTheirOwnStatusAndTouchNothing) {
    ASSERT_EQ(Run(&EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\test.bin"), 0);
    std::string tampered = ReadFile("test.bin");
    // The third byte from the end lies in the 16-byte authentication tag of the last chunk. The
    // header stays intact, so the passphrase is still accepted and the failure has to come from
    // the payload. XOR with a nonzero value is certain to change the byte.
    tampered[tampered.size() - 3] ^= 0x20;
    WriteFile("tampered.bin", tampered);
    WriteFile("plain.bin", "not an age file at all\n");
    WriteFile("test.out", "old target");
    std::filesystem::create_directory(PathOf("folder"));
    // A blocking open for reading waits on a FIFO that has no writer, so this case would hang, not
    // merely fail, if the engine opened its source that way.
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/etc/hostname", PathOf("outside"));
    std::filesystem::create_symlink("test.out", PathOf("inlink"));
    // The link names itself, so resolving it cannot end, yet it does not lead out of the folder
    // either.
    std::filesystem::create_symlink("loop", PathOf("loop"));

    struct Case {
        const char* name;
        Op op;
        std::u16string arg;
        EngineStatus expected;
    };
    // For a link the status depends on where it leads: outside the drive is PathRefused for a
    // source and a target alike, while inside it a looping source is SourceUnreadable and a linked
    // target TargetNotWritable. Most cases aim at test.out, which already exists, so a failure
    // that came after the target was opened for writing would lose its old text.
    const Case cases[] = {
        {"missing source", &EncryptionEngine::EncryptBinaryFile, u"c:\\none.txt c:\\test.out",
         EngineStatus::SourceMissing},
        {"source a FIFO", &EncryptionEngine::EncryptBinaryFile, u"c:\\fifo c:\\test.out",
         EngineStatus::SourceUnreadable},
        {"source a directory", &EncryptionEngine::EncryptTextExpanded, u"c:\\folder c:\\test.out",
         EngineStatus::SourceUnreadable},
        {"source a link leading outside", &EncryptionEngine::EncryptBinaryFile,
         u"c:\\outside c:\\test.out", EngineStatus::PathRefused},
        {"source a link loop inside", &EncryptionEngine::EncryptBinaryFile,
         u"c:\\loop c:\\test.out", EngineStatus::SourceUnreadable},
        {"target a directory", &EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\folder",
         EngineStatus::TargetNotWritable},
        {"target a link", &EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\inlink",
         EngineStatus::TargetNotWritable},
        {"target a link leading outside", &EncryptionEngine::EncryptBinaryFile,
         u"c:\\test.txt c:\\outside", EngineStatus::PathRefused},
        {"not an age file", &EncryptionEngine::DecryptBinaryFile, u"c:\\plain.bin c:\\test.out",
         EngineStatus::NotAgeFile},
        {"payload tampered", &EncryptionEngine::DecryptBinaryFile, u"c:\\tampered.bin c:\\test.out",
         EngineStatus::PayloadAltered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so a difference is reported under the case that caused it.
        const auto before = Snapshot();
        const auto status = Run(c.op, c.arg);
        EXPECT_EQ(status, ToInt(c.expected)) << "got " << EngineStatusName(status);
        EXPECT_EQ(Snapshot(), before);
    }
    ExpectNoTemporaryFiles();
}

// The cause docs/errors.md gives for an engine status: the last cell of its
// row ("| 1000+N | -N | name | cause |"), empty when the page has no such row.
std::string ErrorPageCause(std::int32_t status) {
    // A page that cannot be opened makes the first getline fail and gives an empty cause, the same
    // result as a missing row.
    std::ifstream page(TAVRIN_ERRORS_PAGE);
    // Statuses are negative, so 1000 - status adds the magnitude: -7 gives a row that starts "|
    // 1007 | -7 | ".
    const std::string row =
        "| " + std::to_string(1000 - status) + " | " + std::to_string(status) + " | ";
    for (std::string line; std::getline(page, line);) {
        // Searching backwards from position 0 can match at the start of the line only, so this is
        // a prefix test.
        if (line.rfind(row, 0) != 0) continue;
        const auto last = line.rfind(" | ");
        // The cause starts 3 characters after the last separator and stops before the closing "
        // |", hence 3 + 2 = 5 taken off. With the separator at 15 in a line of 24 characters, the
        // cause starts at 18 and is 4 long. The row must end in the bar itself: a space after it
        // would make the closing bar the last separator.
        return line.substr(last + 3, line.size() - last - 5);
    }
    return {};
}

// Each way a symbolic link can stand at a source or a target gets the status
// whose cause on the error page names that case.
TEST_F(FileOpsTest, LinkStatusesAreTheOnesTheErrorPageGives) {
    WriteFile("test.out", "old target");
    std::filesystem::create_symlink("/etc/hostname", PathOf("outside"));
    // A relative target can leave the drive folder as well, here by going up one level.
    std::filesystem::create_symlink("../escape", PathOf("climbing"));
    std::filesystem::create_symlink("test.out", PathOf("inlink"));
    std::filesystem::create_symlink("loop", PathOf("loop"));
    struct Case {
        const char* name;
        std::u16string arg;
        // The test compares causes and not status names, so it fails when the page and the engine
        // drift apart, whichever of them changed.
        const char* cause;  // part of the page's cause for the status returned
    };
    const Case cases[] = {
        {"source link to an absolute path outside", u"c:\\outside c:\\test.out",
         "a symbolic link at it (a source or a target) leads outside drive C:"},
        {"target link to an absolute path outside", u"c:\\test.txt c:\\outside",
         "a symbolic link at it (a source or a target) leads outside drive C:"},
        {"target link climbing out", u"c:\\test.txt c:\\climbing",
         "a symbolic link at it (a source or a target) leads outside drive C:"},
        {"target link inside", u"c:\\test.txt c:\\inlink",
         "a symbolic link inside drive C: stands at the target's name"},
        {"source link loop inside", u"c:\\loop c:\\test.out",
         "symbolic links inside drive C: that lead round in a loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = Run(&EncryptionEngine::EncryptBinaryFile, c.arg);
        // The page lookup is meant for negative statuses, and a success here would mean that a
        // link had been accepted, so the test stops at once.
        ASSERT_LT(status, 0);
        EXPECT_NE(ErrorPageCause(status).find(c.cause), std::string::npos)
            << EngineStatusName(status) << ": " << ErrorPageCause(status);
    }
    // read_symlink reads the link without following it, which shows that the refused target was
    // not replaced by a regular file.
    EXPECT_EQ(std::filesystem::read_symlink(PathOf("outside")), "/etc/hostname");
    ExpectNoTemporaryFiles();
}

TEST_F(FileOpsTest, UnkeyedSideIsRefusedBeforeAnyFileIsOpened) {
    // Of the files named below only test.txt exists. The decrypting cases would give SourceMissing
    // if the source were looked up first, so NotKeyed shows that the key is checked earlier.
    const auto before = Snapshot();
    struct Case {
        Op op;
        std::u16string arg;
        bool textSide;
    };
    const Case cases[] = {
        {&EncryptionEngine::EncryptTextFile, u"c:\\test.txt", true},
        {&EncryptionEngine::DecryptTextFile, u"c:\\test.enc", true},
        {&EncryptionEngine::EncryptTextExpanded, u"c:\\test.txt c:\\test.txp", true},
        {&EncryptionEngine::DecryptTextExpanded, u"c:\\test.txp c:\\test.tdc", true},
        {&EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\test.bin", false},
        {&EncryptionEngine::DecryptBinaryFile, u"c:\\test.bin c:\\test.bdc", false},
        {&EncryptionEngine::EncryptBinaryFileExpand, u"c:\\test.txt c:\\test.exp", false},
        {&EncryptionEngine::DecryptBinaryFileExpand, u"c:\\test.exp c:\\test.bdc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8Lossy(c.arg));
        // The keys belong to the process and not to an engine, so those from SetUp or from the
        // previous case would still count without this reset.
        KeyStore::Process().ResetForTesting();
        // Key only the other side: this one must still be refused.
        if (c.textSide) {
            KeyBinary();
        } else {
            KeyText();
        }
        EXPECT_EQ(Run(c.op, c.arg), ToInt(EngineStatus::NotKeyed));
        EXPECT_EQ(Snapshot(), before);
    }
}

// Without a usable drive C: folder every file and scramble operation says so
// with its own status, the engine creates no folder, and tokens still work.
TEST_F(FileOpsTest, WithoutADriveFolderFileOperationsSayWhy) {
    WriteFile("plain", "not a folder");
    // No folder named at all is a status of its own with system error 0. A folder that is named
    // but unusable carries the errno, which tells a missing path (ENOENT) from one that is a
    // regular file (ENOTDIR).
    const struct {
        std::string folder;
        EngineStatus status;
        int systemError;
    } drives[] = {
        {"", EngineStatus::DriveCNotConfigured, 0},
        {PathOf("missing").string(), EngineStatus::DriveCUnavailable, ENOENT},
        {PathOf("plain").string(), EngineStatus::DriveCUnavailable, ENOTDIR},
    };
    // The last two are scrambling operations, which work without a key but still need the drive.
    // The others have their keys from SetUp, so NotKeyed cannot hide the drive's status.
    const std::pair<Op, std::u16string> operations[] = {
        {&EncryptionEngine::EncryptTextFile, u"c:\\test.txt"},
        {&EncryptionEngine::DecryptTextFile, u"c:\\test.enc"},
        {&EncryptionEngine::EncryptTextExpanded, u"c:\\test.txt c:\\test.txp"},
        {&EncryptionEngine::DecryptTextExpanded, u"c:\\test.txp c:\\test.tdc"},
        {&EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\test.bin"},
        {&EncryptionEngine::DecryptBinaryFile, u"c:\\test.bin c:\\test.bdc"},
        {&EncryptionEngine::EncryptBinaryFileExpand, u"c:\\test.txt c:\\test.exp"},
        {&EncryptionEngine::DecryptBinaryFileExpand, u"c:\\test.exp c:\\test.bdc"},
        {&EncryptionEngine::ScrambleFile, u" 1: 2:c:\\test.txt"},
        {&EncryptionEngine::XScramble, u"c:\\test.txt c:\\test.scr"},
    };
    const auto before = Snapshot();
    for (const auto& drive : drives) {
        SCOPED_TRACE(drive.folder);
        EngineSettings settings;
        settings.driveCDirectory = drive.folder;
        settings.scryptWorkFactor = workFactor_;
        // The same status has to come from three places: the configuring call, the state queried
        // afterwards, and each file operation. The state also repeats the folder as it was given,
        // even though it cannot be used.
        EXPECT_EQ(ConfigureEncryptionEngine(settings), ToInt(drive.status));
        const DriveCState state = EngineDriveCState();
        EXPECT_EQ(state.status, ToInt(drive.status));
        EXPECT_EQ(state.directory, drive.folder);
        EXPECT_EQ(state.systemError, drive.systemError);
        for (const auto& [op, arg] : operations) {
            // Several of these sources do not exist, so the drive must be checked before the
            // source is looked up.
            EXPECT_EQ(Run(op, arg), ToInt(drive.status)) << Utf16ToUtf8Lossy(arg);
        }
        EngineArg token = u"still works";
        // The token is both input and output: Run copies it before the call and writes the result
        // back, so the next line decrypts what this one produced.
        EXPECT_EQ(Run(&EncryptionEngine::EncryptText, token, &token), ToInt(EngineStatus::Ok));
        EXPECT_EQ(Run(&EncryptionEngine::DecryptText, token, &token), ToInt(EngineStatus::Ok));
        EXPECT_EQ(token, u"still works");
        EXPECT_EQ(Snapshot(), before);
    }
}

}  // namespace
}  // namespace tavrin::test
