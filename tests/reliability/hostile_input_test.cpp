// Hostile text for every operation: each file operation refuses every bad
// path and every bad argument shape with a negative status and touches
// nothing, inside drive C: or outside it; the in-memory operations never fail
// open. Each case runs in a child process under an alarm, so a hang shows as
// a failure instead of stopping the suite.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#include "component/key_store.h"
#include "file_operations.h"
#include "support/argument_shapes.h"
#include "support/temp_dir.h"

namespace tavrin::reliability {
namespace {

namespace fs = std::filesystem;

// Applies to one child process, so in a round trip both calls share these seconds.
constexpr unsigned kAlarmSeconds = 20;
// Three results of the test itself, placed at the very bottom of the range so they stay apart from
// the engine's statuses. They are negative too, so a plain "status < 0" check would take a hang
// for a refusal; callers must rule them out by name.
constexpr std::int32_t kHung = INT32_MIN;
constexpr std::int32_t kRoundTripBroken = INT32_MIN + 1;
constexpr std::int32_t kChildDied = INT32_MIN + 2;
const char16_t kTextKey[] = u"24681357";
const char16_t kBinaryKey[] = u"975318642";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// when this returns.
void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// SetUp builds a base folder with drive C: inside it and canary files beside it, then records
// everything in before_. Each hostile call runs in a forked child that inherits the keys, while
// the parent compares the whole tree with before_ afterwards.
class HostileInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        drive_ = base_ / "drive_c";
        // Outside drive C:: what an escaping path would reach.
        fs::create_directories(base_ / "canary");
        WriteAll(base_ / "x", "canary x\n");
        // The same name exists inside drive C: with other content, so c:\..\a.txt has a real file
        // to reach and cannot be refused merely because nothing is there.
        WriteAll(base_ / "a.txt", "canary a.txt\n");
        WriteAll(base_ / "canary" / "secret.txt", "canary secret\n");
        fs::create_directories(drive_ / "dir");
        fs::create_directories(drive_ / "sub");
        WriteAll(drive_ / "dir" / "x", "inside a subfolder\n");

        EngineSettings settings;
        settings.driveCDirectory = drive_.string();
        settings.scryptWorkFactor = 10;
        settings.maxScryptWorkFactor = 16;
        ConfigureEncryptionEngine(settings);
        // The key store belongs to the process, so keys from an earlier test are dropped before
        // the new ones are set.
        KeyStore::Process().ResetForTesting();
        EngineArg key = kTextKey;
        ASSERT_EQ(CreateEncryptionEngine()->TextInit(key), 0);
        key = kBinaryKey;
        ASSERT_EQ(CreateEncryptionEngine()->BinaryInit(key), 0);

        const std::string plain = "plain text for the hostile input table\r\n";
        for (const char* name : {"a.txt", "test.dat", "lnk.txt", "d1.txt", "self.dec"}) {
            WriteAll(drive_ / name, plain);
        }
        // These need the keys and a.txt from above. The .age file belongs to the binary side and
        // the .tage file to the text side; lnk2.enc, d2.enc and self.enc are valid sources whose
        // derived target is the problem.
        Make(EngineOp::EncryptBinaryFile, u"c:\\a.txt c:\\a.age");
        Make(EngineOp::EncryptTextExpanded, u"c:\\a.txt c:\\a.tage");
        Make(EngineOp::EncryptTextExpanded, u"c:\\a.txt c:\\lnk2.enc");
        Make(EngineOp::EncryptTextExpanded, u"c:\\a.txt c:\\d2.enc");
        Make(EngineOp::EncryptTextExpanded, u"c:\\a.txt c:\\self.enc");
        for (const char* name : {"a.txt", "a.age", "a.tage", "test.dat"}) {
            // A second name for each file that ValidSource() can return, used later as a target
            // that is the source under another name.
            fs::create_hard_link(drive_ / name, drive_ / (std::string("hard-") + name));
        }
        // Directories standing where a derived target would go: d1.txt leads to d1.enc, and d2.enc
        // leads to d2.dec.
        fs::create_directory(drive_ / "d1.enc");
        fs::create_directory(drive_ / "d2.dec");
        fs::create_symlink(base_ / "x", drive_ / "out.txt");
        fs::create_symlink(base_ / "canary", drive_ / "outdir");
        fs::create_symlink("../x", drive_ / "rel");
        // Reading this device never reaches an end, so an operation that follows the link would
        // run until the alarm.
        fs::create_symlink("/dev/zero", drive_ / "zero");
        fs::create_symlink(base_ / "x", drive_ / "lnk.enc");
        fs::create_symlink(base_ / "x", drive_ / "lnk2.dec");
        // Opening a FIFO normally blocks until the other end is opened, which nobody does here.
        ASSERT_EQ(mkfifo((drive_ / "fifo").c_str(), 0600), 0);
        // Taken last: anything added to the tree after this point would count as a change made by
        // an operation.
        before_ = Snapshot();
    }

    void TearDown() override {
        KeyStore::Process().ResetForTesting();
        if (tried_ > 0) std::cout << tried_ << " hostile inputs tried\n";
    }

    // Runs in the test process itself, without a child, because these inputs are valid and must
    // succeed.
    void Make(EngineOp op, const std::u16string& text) {
        EngineArg arg = text;
        ASSERT_EQ(CreateEncryptionEngine()->Call(op, arg), 0);
    }

    // Every entry below the base folder, drive C: included, without following links.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(base_)) {
            // The entry's own type decides how it is recorded. Opening a link would read its
            // target and opening the FIFO would block, so only regular files are read.
            const auto status = entry.symlink_status();
            const std::string name = fs::relative(entry.path(), base_).string();
            if (fs::is_symlink(status)) {
                entries[name] = "<link " + fs::read_symlink(entry.path()).string() + ">";
            } else if (fs::is_regular_file(status)) {
                entries[name] = ReadAll(entry.path());
            } else {
                entries[name] = fs::is_directory(status) ? "<dir>" : "<special>";
            }
            struct stat st {};
            lstat(entry.path().c_str(), &st);
            // st_mode holds the type bits as well as the permissions, in decimal here. The FIFO,
            // made with 0600, becomes "<special> mode 4480".
            entries[name] += " mode " + std::to_string(st.st_mode);
        }
        return entries;
    }

    // Runs one operation in a child process and returns its status, kHung
    // when the alarm had to end it.
    static std::int32_t RunInChild(EngineOp op, const std::u16string& text, bool roundTrip,
                                   EngineOp reverse) {
        // The status travels through a pipe because a process exit code keeps only 8 bits, too few
        // for a 32-bit status.
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return kChildDied;
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            // SIGALRM's default action ends the child, which the parent recognises from the wait
            // status.
            alarm(kAlarmSeconds);
            std::int32_t status = kChildDied;
            if (auto engine = CreateEncryptionEngine()) {
                EngineArg arg = text;
                status = engine->Call(op, arg);
                if (roundTrip && status >= 0) {
                    // Call replaces arg with its result, so the reverse call gets the token just
                    // made and must turn it back into exactly the original text.
                    if (engine->Call(reverse, arg) < 0 || arg != text) status = kRoundTripBroken;
                }
            }
            (void)!write(pipeFds[1], &status, sizeof status);
            // _exit skips the exit handlers and the stdio buffers copied from the parent, which
            // would otherwise be run or printed a second time.
            _exit(0);
        }
        // The parent must close its own write end before reading. Otherwise a child that died
        // without writing would leave the read waiting forever instead of seeing end of file.
        close(pipeFds[1]);
        std::int32_t status = kChildDied;
        const bool got = read(pipeFds[0], &status, sizeof status) == sizeof status;
        close(pipeFds[0]);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        // Checked before the pipe result, so a child ended by the alarm counts as hung in every
        // case.
        if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGALRM) return kHung;
        return got ? status : kChildDied;
    }

    // A hostile case must fail, touch nothing, and end in time.
    void ExpectRefused(const char* opName, EngineOp op, const std::u16string& text,
                       const std::string& label) {
        ++tried_;
        // No round trip is asked for, so the reverse operation is never used and op just fills the
        // parameter.
        const auto status = RunInChild(op, text, false, op);
        EXPECT_NE(status, kHung) << opName << " hung on " << label;
        EXPECT_LT(status, 0) << opName << " accepted " << label;
        EXPECT_NE(status, kChildDied) << opName << " died on " << label;
        // The child has been waited for by now, so it can no longer write while the tree is being
        // read.
        const auto after = Snapshot();
        EXPECT_TRUE(after == before_) << opName << " changed files on " << label;
        if (after != before_) before_ = after;  // report each change once
    }

    test::TempDir temp_;
    // Members are initialised in declaration order, so temp_ has to stay above base_.
    const fs::path base_ = temp_.path();
    fs::path drive_;
    std::map<std::string, std::string> before_;
    int tried_ = 0;
};

struct HostilePath {
    std::u16string text;
    std::string label;
    bool sourceOnly = false;  // a good name that simply does not exist
};

std::vector<HostilePath> HostilePaths(const fs::path& base) {
    const std::u16string outside = Utf16(base.string() + "/x");
    std::u16string nul = u"c:\\a.txt";
    nul.insert(3, 1, u'\0');
    return {
        {u"", "empty text"},
        {u" ", "a lone space"},
        {u"  ", "two spaces"},
        {u"d:\\x", "another drive"},
        {u"\\\\server\\x", "a UNC path"},
        {u"c:\\..\\x", "c:\\..\\x"},
        {u"c:\\..\\a.txt", "c:\\..\\a.txt"},
        {u"c:\\dir\\x", "a subfolder"},
        {u"c:x", "c:x"},
        {u"c:", "the bare drive"},
        {u"c:\\", "the drive root"},
        {u"c:\\.", "c:\\."},
        {u"c:\\..", "c:\\.."},
        {u"c:/x", "a forward slash"},
        {outside, "a host absolute path"},
        {u"c:\\" + outside, "a host path behind c:\\"},
        {u"c:\\" + std::u16string(300, u'a'), "an over-long name"},
        {u"c:\\" + std::u16string(10 * 1024 * 1024, u'a'), "a 10 MB name"},
        {nul, "NUL inside"},
        {u"c:\\\xD800.txt", "a lone surrogate"},
        {u"c:\\a\tb.txt", "a control character"},
        {u"c:\\a?.txt", "a character names may not hold"},
        {u"c:\\a.txt\\x", "a file used as a folder"},
        {u"c:\\\u00fcn\u00ef\u20ac\u4e2d.txt", "a non-ASCII name that does not exist", true},
        {u"c:\\out.txt", "a link to a file outside drive C:"},
        {u"c:\\outdir", "a link to a folder outside drive C:"},
        {u"c:\\rel", "a relative link leading outside"},
        {u"c:\\zero", "a link to a device"},
        {u"c:\\fifo", "a FIFO"},
        {u"c:\\sub", "a directory"},
    };
}

// A source that exists and suits the operation, with the age file from the matching side, so that
// a refusal comes from the other part of the argument.
std::u16string ValidSource(const FileOperation& op) {
    if (op.form == ArgumentForm::Scramble) return u"c:\\test.dat";
    if (!Decrypts(op)) return u"c:\\a.txt";
    return op.side == EngineSide::Text ? u"c:\\a.tage" : u"c:\\a.age";
}

TEST_F(HostileInputTest, FileOperationsRefuseEveryHostilePath) {
    for (const FileOperation& op : FileOperations()) {
        for (const HostilePath& path : HostilePaths(base_)) {
            switch (op.form) {
                case ArgumentForm::OnePath:
                    ExpectRefused(op.name, op.op, path.text, path.label);
                    break;
                case ArgumentForm::Scramble:
                    // The two numbers in front are well formed, which leaves the path as the only
                    // thing to refuse.
                    ExpectRefused(op.name, op.op, u" 1: 2:" + path.text, path.label);
                    break;
                case ArgumentForm::TwoPaths:
                    ExpectRefused(op.name, op.op, path.text + u" c:\\new.out",
                                  "source " + path.label);
                    // A name that is merely missing is wrong as a source but may be a perfectly
                    // good target, so it is not tried there.
                    if (!path.sourceOnly) {
                        ExpectRefused(op.name, op.op, ValidSource(op) + u" " + path.text,
                                      "target " + path.label);
                    }
                    break;
                case ArgumentForm::None:  // FileOperations() holds none
                    break;
            }
        }
    }
}

TEST_F(HostileInputTest, FileOperationsRefuseEveryBadArgumentShape) {
    for (const FileOperation& op : FileOperations()) {
        const std::u16string v = ValidSource(op);
        // substr(3) drops the "c:\" prefix: c:\a.txt becomes c:\hard-a.txt, one of the links made
        // in SetUp.
        const std::u16string hard = u"c:\\hard-" + v.substr(3);
        std::vector<std::pair<std::u16string, std::string>> cases;
        // The shapes the engine's argument tests check status by status.
        auto addShapes = [&](const std::vector<test::ArgumentShape>& shapes,
                             const std::u16string& other) {
            for (const test::ArgumentShape& shape : shapes) {
                cases.emplace_back(shape.make(v, other), shape.label);
            }
        };
        switch (op.form) {
            case ArgumentForm::TwoPaths:
                addShapes(test::TwoPathShapes(), u"c:\\new.out");
                // Both names lead to the same file, so comparing the path texts would not show
                // that source and target are one.
                cases.push_back({v + u" " + hard, "a hard link to the source as target"});
                break;
            case ArgumentForm::OnePath: {
                const bool enc = !Decrypts(op);
                addShapes(test::OnePathShapes(), u"c:\\new.out");
                // One path operations derive the target from the source name, so each case picks a
                // source whose derived name is already taken: by itself, by a link leading
                // outside, or by a directory.
                cases.insert(cases.end(), {{enc ? u"c:\\self.enc" : u"c:\\self.dec",
                                            "a derived target equal to the source"},
                                           {enc ? u"c:\\lnk.txt" : u"c:\\lnk2.enc",
                                            "a derived target linked outside"},
                                           {enc ? u"c:\\d1.txt" : u"c:\\d2.enc",
                                            "a derived target that is a directory"}});
                break;
            }
            case ArgumentForm::None:  // FileOperations() holds none
                break;
            case ArgumentForm::Scramble:
                addShapes(test::ScrambleShapes(), u"c:\\x");
                break;
        }
        for (const auto& [text, label] : cases) ExpectRefused(op.name, op.op, text, label);
    }
}

TEST_F(HostileInputTest, InMemoryOperationsNeverFailOpen) {
    std::vector<std::pair<std::u16string, std::string>> texts;
    for (const HostilePath& path : HostilePaths(base_)) texts.emplace_back(path.text, path.label);
    std::u16string nulKey = u"12345678";
    // Replaces the 5, so the text keeps its eight characters and a length check alone would let it
    // pass.
    nulKey[4] = u'\0';
    texts.insert(texts.end(),
                 {{u"1234567", "seven digits"},
                  {u"1234567890", "ten digits"},
                  {u" 12345678", "a key after a space"},
                  {u"12345678 ", "a key before a space"},
                  {nulKey, "a key with NUL inside"},
                  {u"\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18", "full-width digits"},
                  {u"TV1:", "a bare text token prefix"},
                  {u"TV1:AAAA", "a text token too short"},
                  {u"TV1:" + std::u16string(10 * 1024 * 1024, u'A'), "a 10 MB text token"},
                  {std::u16string(1, u'\x01') + std::u16string(100, u'\xff'),
                   "binary token bytes that do not verify"},
                  {u"\x01\u0100", "a character above U+00FF"}});
    for (const auto& [text, label] : texts) {
        // Runs in a child like the rest, so even an accepted key would change only the child's key
        // store and not the keys used by later cases.
        ExpectRefused("TextInit", EngineOp::TextInit, text, label);
        ExpectRefused("BinaryInit", EngineOp::BinaryInit, text, label);
        ExpectRefused("DecryptText", EngineOp::DecryptText, text, label);
        ExpectRefused("DecryptBinary", EngineOp::DecryptBinary, text, label);
        // Encrypting takes any text but a broken one: it either fails or
        // gives back exactly this text on decryption.
        for (auto [encrypt, decrypt, name] :
             {std::tuple{EngineOp::EncryptText, EngineOp::DecryptText, "EncryptText"},
              std::tuple{EngineOp::EncryptBinary, EngineOp::DecryptBinary, "EncryptBinary"}}) {
            // These cases do not go through ExpectRefused, so they are counted here.
            ++tried_;
            const auto status = RunInChild(encrypt, text, true, decrypt);
            EXPECT_NE(status, kHung) << name << " hung on " << label;
            // Any other negative status is an allowed refusal; success with a different text
            // coming back is not.
            EXPECT_NE(status, kRoundTripBroken) << name << " lost " << label;
            EXPECT_NE(status, kChildDied) << name << " died on " << label;
        }
    }
    // Encrypting cases take no snapshot of their own. A change they make shows in the next
    // ExpectRefused call, or here after the last text.
    EXPECT_TRUE(Snapshot() == before_);
}

}  // namespace
}  // namespace tavrin::reliability
