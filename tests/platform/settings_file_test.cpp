/*
 * Checks where the settings file is placed, how it is created, which contents are refused and how
 * gaps are filled, using real files on disk. The fixture redirects HOME and the XDG folders into a
 * temporary folder before it asks for the default path. A test lets LoadOrCreateSettings make the
 * file or writes one by hand, then compares the returned values with the bytes and modes on disk.
 * Loads that must fail go through a helper that turns the thrown Failure into a value to inspect.
 */
#include "settings_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "failure.h"
#include "temp_dir.h"

namespace tavrin::platform {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Points the XDG folders (and HOME) at a fresh temp dir for one test and puts
// the old values back afterwards, so the user's own folders are never touched.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied because a later setenv may invalidate the pointer from getenv.
        // An empty old_ means the variable was unset, which differs from set to an empty string,
        // so the destructor can restore either state.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive this object; the string literals used
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

// Leading zeros count towards the length: "00012345" passes for 8, "12345" does not.
bool IsDigits(const std::string& s, std::size_t length) {
    return s.size() == length && s.find_first_not_of("0123456789") == std::string::npos;
}

class SettingsTest : public ::testing::Test {
  protected:
    mode_t modeOf(const std::string& file) const {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        // The mask drops the file type bits, so a regular file's 0100600 compares as 0600.
        return st.st_mode & 0777;
    }
    // Writes the settings file by hand, private to its owner.
    void writeSettings(const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        WriteBytes(file, text);
        // The mode of a newly written file depends on the umask. Without the chmod a load could be
        // refused for its permissions rather than for the text under test.
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    }
    // An accepted file marks the test as failed but still returns a Failure numbered 0, so the
    // caller's checks can run. Other exception types are not caught and reach GoogleTest.
    Failure loadFailure() {
        try {
            LoadOrCreateSettings(file);
        } catch (const Failure& f) {
            return f;
        }
        ADD_FAILURE() << "the settings were accepted";
        return Failure(0, "");
    }

    // Declaration order matters: the folder must exist before the overrides name it, and the
    // default path must be computed after them. Destruction runs backwards, so the environment is
    // restored before the temporary folder object goes.
    TempDir temp;
    ScopedEnv home{"HOME", temp / "home"};
    ScopedEnv config{"XDG_CONFIG_HOME", temp / "config"};
    ScopedEnv data{"XDG_DATA_HOME", temp / "data"};
    std::string file = DefaultSettingsFile();
};

TEST_F(SettingsTest, DefaultLocationsFollowXdg) {
    EXPECT_EQ(file, temp / "config/TavrinSDKTest/TavrinSDKTest.ini");
    EXPECT_EQ(DefaultDriveCDirectory(), temp / "data/TavrinSDKTest/drive_c");
    // Unset or relative XDG variables fall back to the home folder.
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    // These overrides nest inside the fixture's: they end with the test body and put the fixture's
    // values back. The member `file` was computed earlier and keeps its path.
    ScopedEnv relativeData("XDG_DATA_HOME", std::string("relative/data"));
    EXPECT_EQ(DefaultSettingsFile(), temp / "home/.config/TavrinSDKTest/TavrinSDKTest.ini");
    EXPECT_EQ(DefaultDriveCDirectory(), temp / "home/.local/share/TavrinSDKTest/drive_c");
}

TEST_F(SettingsTest, CreatesAPrivateFileWithFreshKeysAndReadsItBack) {
    ProgramSettings created = LoadOrCreateSettings(file);
    EXPECT_TRUE(IsDigits(created.textKey, 8));
    EXPECT_TRUE(IsDigits(created.binaryKey, 9));
    EXPECT_EQ(created.driveCDirectory, DefaultDriveCDirectory());
    EXPECT_EQ(created.scryptWorkFactor, 18);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(temp / "config/TavrinSDKTest"), 0700u);

    std::string text = ReadBytes(file);
    EXPECT_EQ(text.rfind("[General]\n", 0), 0u) << text;
    // The newlines on both sides pin the whole line, so a quoted key or one with an extra digit
    // would not match.
    EXPECT_NE(text.find("\nTextKey=" + created.textKey + "\n"), std::string::npos);
    EXPECT_NE(text.find("\nBinaryKey=" + created.binaryKey + "\n"), std::string::npos);

    ProgramSettings loaded = LoadOrCreateSettings(file);
    EXPECT_EQ(loaded.textKey, created.textKey);
    EXPECT_EQ(loaded.binaryKey, created.binaryKey);
    EXPECT_EQ(loaded.scrambleFirst, created.scrambleFirst);
    EXPECT_EQ(loaded.scrambleSecond, created.scrambleSecond);
    EXPECT_EQ(loaded.driveCDirectory, created.driveCDirectory);
    EXPECT_EQ(loaded.scryptWorkFactor, created.scryptWorkFactor);
    EXPECT_EQ(ReadBytes(file), text);  // reading does not rewrite
}

TEST_F(SettingsTest, EachNewFileGetsItsOwnKeys) {
    ProgramSettings first = LoadOrCreateSettings(file);
    ProgramSettings second = LoadOrCreateSettings(temp / "other/TavrinSDKTest.ini");
    // Equal by chance with a probability of 1e-17 for both keys together.
    EXPECT_FALSE(first.textKey == second.textKey && first.binaryKey == second.binaryKey);
}

TEST_F(SettingsTest, RefusesAFileOthersCanRead) {
    LoadOrCreateSettings(file);
    // 0640 and 0604 give read access to the group or to others, while 0620 gives the group write
    // access alone, which must be refused too.
    for (mode_t mode : {0640, 0604, 0620, 0666}) {
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        Failure f = loadFailure();
        EXPECT_EQ(f.number(), static_cast<int>(ErrorNumber::SettingsInsecure)) << mode;
        EXPECT_NE(f.description().find(file), std::string::npos) << f.description();
        EXPECT_NE(f.description().find("chmod 600"), std::string::npos) << f.description();
    }
}

// A value that cannot be used is refused, naming the key but never showing a
// value: neither the bad one nor the other key in the same file.
TEST_F(SettingsTest, RefusesUnusableValuesWithoutShowingThem) {
    struct Case {
        const char* key;
        const char* value;
    };
    // The wrong lengths sit right beside the accepted ones: 7 and 9 digits for a text key of 8, 8
    // and 10 for a binary key of 9.
    const Case cases[] = {
        {"TextKey", "1234567"},
        {"TextKey", "123456789"},
        {"TextKey", "1234567x"},
        {"TextKey", "\"12345678,9\""},
        {"BinaryKey", "12345678"},
        {"BinaryKey", "1234567890"},
        {"BinaryKey", "@ByteArray(1)"},
        {"ScrambleFirst", "40000"},
        {"ScrambleSecond", "-40000"},
        {"ScrambleFirst", "12a"},
        {"ScryptWorkFactor", "9"},
        {"ScryptWorkFactor", "23"},
        {"DriveCDirectory", "relative/drive_c"},
    };
    const std::string otherTextKey = "73910264", otherBinaryKey = "551827390";
    for (const Case& c : cases) {
        std::string text = "[General]\n";
        std::string key = c.key;
        // Only the key under test gets the bad value; the other five stay valid, so the refusal
        // can have just one cause. For the first case the file holds TextKey=1234567 beside
        // BinaryKey=551827390.
        auto line = [&](const std::string& k, const std::string& v) {
            text += k + "=" + (k == key ? std::string(c.value) : v) + "\n";
        };
        line("TextKey", otherTextKey);
        line("BinaryKey", otherBinaryKey);
        line("ScrambleFirst", "100");
        line("ScrambleSecond", "-200");
        line("DriveCDirectory", temp / "drive_c");
        line("ScryptWorkFactor", "18");
        writeSettings(text);

        Failure f = loadFailure();
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(f.number(), static_cast<int>(ErrorNumber::SettingsInvalid));
        EXPECT_NE(f.description().find(c.key), std::string::npos) << f.description();
        // The file's own path may hold any digits; look at the rest.
        std::string rest = f.description();
        for (auto at = rest.find(file); at != std::string::npos; at = rest.find(file))
            rest.erase(at, file.size());
        // Short values make this strict: for ScryptWorkFactor=9 the message may not contain the
        // digit 9 anywhere outside the path.
        for (const std::string& secret : {std::string(c.value), otherTextKey, otherBinaryKey})
            EXPECT_EQ(rest.find(secret), std::string::npos) << f.description();
        EXPECT_EQ(ReadBytes(file), text);  // a refused file is left alone
    }
}

TEST_F(SettingsTest, FillsMissingValuesAndKeepsEverythingElse) {
    writeSettings(
        "; kept by hand\n"
        "[General]\n"
        "TextKey=00012345\n"
        "ScrambleFirst=-7\n"
        "Comment=\"hello, world\"\n"
        "\n"
        "[Window]\n"
        "geometry=@ByteArray(abc)\n");
    ProgramSettings s = LoadOrCreateSettings(file);
    // The key is text, not a number: read as an integer it would come back as 12345.
    EXPECT_EQ(s.textKey, "00012345");
    EXPECT_EQ(s.scrambleFirst, -7);
    EXPECT_TRUE(IsDigits(s.binaryKey, 9));
    EXPECT_EQ(s.driveCDirectory, DefaultDriveCDirectory());
    EXPECT_EQ(s.scryptWorkFactor, 18);
    EXPECT_EQ(modeOf(file), 0600u);

    std::string text = ReadBytes(file);
    EXPECT_NE(text.find("Comment=\"hello, world\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Window]\ngeometry=@ByteArray(abc)\n"), std::string::npos) << text;

    // Nothing is missing any more, so this load must return the filled-in values and leave the
    // bytes unchanged.
    ProgramSettings again = LoadOrCreateSettings(file);
    EXPECT_EQ(again.binaryKey, s.binaryKey);
    EXPECT_EQ(again.scrambleSecond, s.scrambleSecond);
    EXPECT_EQ(ReadBytes(file), text);
    // The rewrite must leave no temporary or lock file beside the settings.
    EXPECT_EQ(testing::Entries(temp / "config/TavrinSDKTest"),
              std::vector<std::string>{"TavrinSDKTest.ini"});
}

// Values are written the way the INI reader of Qt expects: quoted when they
// hold separators, with backslash escapes, and read back unchanged.
TEST_F(SettingsTest, OddCharactersInTheFolderSurviveTheRoundTrip) {
    ScopedEnv odd("XDG_DATA_HOME", temp / "data, with;odd=chars \"and\" \\ @");
    ProgramSettings created = LoadOrCreateSettings(file);
    EXPECT_EQ(created.driveCDirectory,
              temp / "data, with;odd=chars \"and\" \\ @/TavrinSDKTest/drive_c");
    EXPECT_EQ(LoadOrCreateSettings(file).driveCDirectory, created.driveCDirectory);

    // After the C++ escapes, the file holds two backslashes, read as one, and \x00e9, read as
    // U+00E9, which is C3 A9 in UTF-8. Spaces around the equals sign and the comment after the
    // closing quote are not part of the value.
    writeSettings(
        "[General]\nTextKey = \"12345678\" ; comment\nBinaryKey=123456789\n"
        "DriveCDirectory=\"/a\\\\b\\x00e9\"\n");
    ProgramSettings read = LoadOrCreateSettings(file);
    EXPECT_EQ(read.textKey, "12345678");
    EXPECT_EQ(read.driveCDirectory, "/a\\b\xc3\xa9");
}

}  // namespace
}  // namespace tavrin::platform
