#include "console_runtime/settings_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "console_runtime/failure.h"
#include "console_runtime/sample_folder.h"
#include "support/temp_dir.h"

namespace tavrin::console_runtime {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Points the XDG folders (and HOME) at a fresh temp dir for one test and puts
// the old values back afterwards, so the user's own folders are never touched.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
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
    const char* name_;
    std::optional<std::string> old_;
};

bool IsDigits(const std::string& s, std::size_t length) {
    return s.size() == length && s.find_first_not_of("0123456789") == std::string::npos;
}

class SettingsTest : public ::testing::Test {
  protected:
    mode_t modeOf(const std::string& file) const {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_mode & 0777;
    }
    // Writes the settings file by hand, private to its owner.
    void writeSettings(const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        WriteBytes(file, text);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    }
    Failure loadFailure() {
        try {
            LoadOrCreateSettings(file);
        } catch (const Failure& f) {
            return f;
        }
        ADD_FAILURE() << "the settings were accepted";
        return Failure(0, "");
    }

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
        for (const std::string& secret : {std::string(c.value), otherTextKey, otherBinaryKey})
            EXPECT_EQ(rest.find(secret), std::string::npos) << f.description();
        EXPECT_EQ(ReadBytes(file), text);  // a refused file is left alone
    }
}

TEST_F(SettingsTest, FillsMissingValuesButNeverAKeyAndKeepsTheRest) {
    const std::string original =
        "; kept by hand\n"
        "[General]\n"
        "TextKey=00012345\n"
        "# another comment\n"
        "BinaryKey=000123456\n"
        "ScrambleFirst=-7";  // no line end at the end of the file
    writeSettings(original);
    ProgramSettings s = LoadOrCreateSettings(file);
    EXPECT_EQ(s.textKey, "00012345");
    EXPECT_EQ(s.binaryKey, "000123456");
    EXPECT_EQ(s.scrambleFirst, -7);
    EXPECT_EQ(s.driveCDirectory, DefaultDriveCDirectory());
    EXPECT_EQ(s.scryptWorkFactor, 18);
    EXPECT_EQ(modeOf(file), 0600u);

    const std::string text = ReadBytes(file);
    EXPECT_EQ(
        text.rfind(original + "\nScrambleSecond=" + std::to_string(s.scrambleSecond) + "\n", 0), 0u)
        << text;
    ProgramSettings again = LoadOrCreateSettings(file);
    EXPECT_EQ(again.scrambleSecond, s.scrambleSecond);
    EXPECT_EQ(again.driveCDirectory, s.driveCDirectory);
    EXPECT_EQ(ReadBytes(file), text);
    EXPECT_EQ(test::Entries(temp / "config/TavrinSDKTest"),
              (std::vector<std::string>{"TavrinSDKTest.ini", "TavrinSDKTest.ini.lock"}));
}

// A file that exists is never taken as "no settings": whatever is wrong with
// it is refused with the line and the rule, no value shown, and the file is
// left alone.
TEST_F(SettingsTest, RefusesFilesThatWouldBeMisread) {
    const std::string keys = "TextKey=73910264\nBinaryKey=551827390\n";
    struct Case {
        const char* what;
        std::string text;
        const char* expected;  // in the description
    };
    const Case cases[] = {
        {"empty", "", "is empty"},
        {"no TextKey", "[General]\nBinaryKey=551827390\n", "has no TextKey"},
        {"no BinaryKey", "TextKey=73910264\nScrambleFirst=4\n", "has no BinaryKey"},
        {"only blanks", "\n \n", "has no TextKey"},
        {"a key twice", keys + "TextKey=11112222\n",
         "line 3: TextKey is given a second time (first on line 1)"},
        {"misspelled", keys + "Textkey=11112222\n",
         "line 3: it names no setting of this program (the settings are TextKey, BinaryKey, "
         "ScrambleFirst, ScrambleSecond, DriveCDirectory and ScryptWorkFactor, written exactly "
         "so)"},
        {"unknown key", "Comment=hello\n" + keys, "line 1: it names no setting"},
        {"lower-case section", "[general]\n" + keys, "line 1: the only section"},
        {"other section", keys + "\n[Window]\ngeometry=1\n", "line 4: the only section"},
        {"not a key", keys + "73910264\n", "line 3: it is neither KEY=VALUE"},
        {"no name", keys + "=73910264\n", "line 3: it is neither KEY=VALUE"},
        {"continued", "TextKey=7391\\\n0264\nBinaryKey=551827390\n",
         "line 1: it ends with a backslash"},
        {"UTF-16",
         std::string("\xFF\xFE"
                     "T\0e\0x\0t\0",
                     10),
         "line 1: it is not UTF-8 text"},
        {"Latin-1", keys + "DriveCDirectory=/caf\xE9\n", "line 3: it is not UTF-8 text"},
        {"overlong UTF-8", keys + "DriveCDirectory=/\xC0\xAF\n", "line 3: it is not UTF-8 text"},
        {"binary", keys + std::string("\x01\x02\x00\x7F", 4),
         "line 3: it holds a control character"},
        {"bad value", keys + "ScryptWorkFactor=9\n", "line 3: an unusable ScryptWorkFactor"},
        // Loose forms Qt would read past: each setting is written NAME=VALUE, exactly so.
        {"quoted key", "TextKey=\"73910264\"\nBinaryKey=551827390\n",
         "line 1: an unusable TextKey: it must be exactly 8 decimal digits"},
        {"escaped digit", "TextKey=7391026\\x34\nBinaryKey=551827390\n",
         "line 1: an unusable TextKey"},
        {"quoted number", keys + "ScrambleFirst=\"4\"\n", "line 3: an unusable ScrambleFirst"},
        {"comment after a key", "TextKey=73910264;old\nBinaryKey=551827390\n",
         "line 1: an unusable TextKey"},
        {"comment after the folder", keys + "DriveCDirectory=/d;old\n",
         "line 3: an unusable DriveCDirectory"},
        {"blanks around =", "TextKey = 73910264\nBinaryKey=551827390\n",
         "line 1: it has blanks around the name, the = or the value"},
        {"blank before the value", keys + "ScryptWorkFactor= 12\n", "line 3: it has blanks"},
        {"blank after the name", keys + "ScryptWorkFactor\t=12\n", "line 3: it has blanks"},
        {"indented", keys + " ScryptWorkFactor=12\n", "line 3: it has blanks"},
        {"trailing blank", "TextKey=73910264 \nBinaryKey=551827390\n", "line 1: it has blanks"},
        {"trailing tab before CR LF", "TextKey=73910264\r\nBinaryKey=551827390\t\r\n",
         "line 2: it has blanks"},
        {"trailing blank on the folder", keys + "DriveCDirectory=/d \n", "line 3: it has blanks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSettings(c.text);
        Failure f = loadFailure();
        EXPECT_EQ(f.number(), static_cast<int>(ErrorNumber::SettingsInvalid));
        EXPECT_NE(f.description().find(c.expected), std::string::npos) << f.description();
        for (const char* secret : {"73910264", "551827390", "11112222", "hello", "caf"})
            EXPECT_EQ(f.description().find(secret), std::string::npos) << f.description();
        EXPECT_EQ(ReadBytes(file), c.text);
    }
    // Something at the name that cannot be read as a file is refused too.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    Failure f = loadFailure();
    EXPECT_EQ(f.number(), static_cast<int>(ErrorNumber::SettingsInvalid));
    EXPECT_NE(f.description().find("is not a regular file"), std::string::npos) << f.description();
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

// What Qt's reader accepts and this file's rules allow: comments, blanks,
// CR LF line ends, a UTF-8 byte-order mark and one [General] header anywhere
// before the keys.
TEST_F(SettingsTest, ReadsTheFormsAnEditorMayLeave) {
    const std::string full =
        "TextKey=73910264\r\nBinaryKey=551827390\r\nScrambleFirst=1\r\nScrambleSecond=2\r\n"
        "DriveCDirectory=/d\r\nScryptWorkFactor=12\r\n";
    for (const std::string& text : {"\xEF\xBB\xBF[General]\r\n" + full,
                                    "; note\r\n\r\n# note\r\n[General]\r\n" + full, full}) {
        writeSettings(text);
        ProgramSettings s = LoadOrCreateSettings(file);
        EXPECT_EQ(s.textKey, "73910264");
        EXPECT_EQ(s.binaryKey, "551827390");
        EXPECT_EQ(s.scryptWorkFactor, 12);
        EXPECT_EQ(ReadBytes(file), text);  // nothing was missing: not rewritten
    }
}

// The program makes the settings file itself, so a link in its place is
// refused whether or not anything would have to be filled in, and the
// description says that it is a link, not that a path leads somewhere.
TEST_F(SettingsTest, RefusesALinkInPlaceOfTheFile) {
    const std::string real = temp / "real.ini";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    for (const std::string& text : {std::string("TextKey=73910264\nBinaryKey=551827390\n"),
                                    std::string("TextKey=73910264\n")}) {
        WriteBytes(real, text);
        ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
        std::filesystem::remove(file);
        std::filesystem::create_symlink(real, file);
        Failure f = loadFailure();
        EXPECT_EQ(f.number(), static_cast<int>(ErrorNumber::SettingsInsecure));
        EXPECT_NE(f.description().find("is a symbolic link"), std::string::npos) << f.description();
        EXPECT_EQ(f.description().find("outside"), std::string::npos) << f.description();
        EXPECT_EQ(ReadBytes(real), text);
        EXPECT_TRUE(std::filesystem::is_symlink(file));
    }
}

// Values are written the way the INI reader of Qt expects: quoted when they
// hold separators, with backslash escapes, and read back unchanged.
TEST_F(SettingsTest, OddCharactersInTheFolderSurviveTheRoundTrip) {
    ScopedEnv odd("XDG_DATA_HOME", temp / "data, with;odd=chars \"and\" \\ @");
    ProgramSettings created = LoadOrCreateSettings(file);
    EXPECT_EQ(created.driveCDirectory,
              temp / "data, with;odd=chars \"and\" \\ @/TavrinSDKTest/drive_c");
    EXPECT_EQ(LoadOrCreateSettings(file).driveCDirectory, created.driveCDirectory);

    writeSettings(
        "[General]\nTextKey=12345678\nBinaryKey=123456789\n"
        "DriveCDirectory=\"/a\\\\b\\x00e9\"\n");
    ProgramSettings read = LoadOrCreateSettings(file);
    EXPECT_EQ(read.textKey, "12345678");
    EXPECT_EQ(read.driveCDirectory, "/a\\b\xc3\xa9");
}

// Folders the program makes get exactly 0700 and files exactly 0600, whatever
// the umask, so a start under a strict umask does not spoil later ones.
TEST_F(SettingsTest, OwnerOnlyModesWhateverTheUmask) {
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
    for (mode_t mask : {0277, 0777, 0077, 0000}) {
        SCOPED_TRACE(mask);
        const std::string home = temp / ("home-" + std::to_string(mask));
        ScopedEnv homeEnv("HOME", home);  // no ~/.config yet
        const std::string settings = DefaultSettingsFile();
        const mode_t old = ::umask(mask);
        LoadOrCreateSettings(settings);
        // A value to fill in makes the start rewrite the file under the same umask.
        std::string text = ReadBytes(settings);
        text.erase(text.find("ScrambleFirst="),
                   text.find('\n', text.find("ScrambleFirst=")) + 1 - text.find("ScrambleFirst="));
        WriteBytes(settings, text);
        LoadOrCreateSettings(settings);
        const std::string drive = DefaultDriveCDirectory();
        { DriveLock lock(drive); }  // the console makes drive C: this way
        ::umask(old);
        for (const std::string& folder :
             {home, home + "/.config", home + "/.config/TavrinSDKTest", home + "/.local",
              home + "/.local/share", home + "/.local/share/TavrinSDKTest", drive})
            EXPECT_EQ(modeOf(folder), 0700u) << folder;
        EXPECT_EQ(modeOf(settings), 0600u);
        EXPECT_EQ(modeOf(settings + ".lock"), 0600u);
        EXPECT_NO_THROW(LoadOrCreateSettings(settings));
    }
}

// What each start of a race ended up with: "TEXTKEY BINARYKEY FIRST SECOND",
// or "error N" when it failed.
std::string Describe(const ProgramSettings& s) {
    return s.textKey + " " + s.binaryKey + " " + std::to_string(s.scrambleFirst) + " " +
           std::to_string(s.scrambleSecond);
}

// Lets `processes` processes of `threads` threads each load the settings at
// the same moment (they all wait for one pipe to close) and returns what each
// start got.
std::vector<std::string> StartAtOnce(const std::string& file, int processes, int threads) {
    int gate[2], results[2];
    if (::pipe(gate) != 0 || ::pipe(results) != 0) return {};
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            ::close(results[0]);
            char byte;
            while (::read(gate[0], &byte, 1) > 0) {
            }
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t) {
                workers.emplace_back([&] {
                    std::string line;
                    try {
                        line = Describe(LoadOrCreateSettings(file));
                    } catch (const Failure& f) {
                        line = "error " + std::to_string(f.number());
                    }
                    line += '\n';
                    // One short write per start, so lines never interleave.
                    [[maybe_unused]] ssize_t n = ::write(results[1], line.data(), line.size());
                });
            }
            for (auto& w : workers) w.join();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(results[1]);
    ::close(gate[1]);  // opens the gate for every start at once
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    ::close(results[0]);
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    std::vector<std::string> lines;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Starts that race to create the file, or to fill in a missing value, all end
// up with exactly the values on disk: none runs on keys that were never saved.
TEST_F(SettingsTest, StartsAtOnceAllUseTheSavedValues) {
    const char* roundsEnv = std::getenv("TAVRIN_SETTINGS_RACE_ROUNDS");
    const int kRounds = roundsEnv && std::atoi(roundsEnv) > 0 ? std::atoi(roundsEnv) : 25;
    constexpr int kProcesses = 6, kThreads = 2;
    struct Start {
        const char* what;
        std::optional<std::string> fileBefore;
    };
    const Start starts[] = {
        {"no file yet", std::nullopt},
        {"scramble pair missing", "[General]\nTextKey=73910264\nBinaryKey=551827390\n"},
    };
    for (const Start& start : starts) {
        int unsaved = 0, failed = 0;
        for (int round = 0; round < kRounds; ++round) {
            std::filesystem::remove_all(std::filesystem::path(file).parent_path());
            if (start.fileBefore) writeSettings(*start.fileBefore);
            const std::vector<std::string> seen = StartAtOnce(file, kProcesses, kThreads);
            ASSERT_EQ(seen.size(), std::size_t{kProcesses * kThreads});
            const std::string onDisk = Describe(LoadOrCreateSettings(file));
            for (const std::string& s : seen) {
                if (s.rfind("error", 0) == 0)
                    ++failed;
                else if (s != onDisk)
                    ++unsaved;
            }
        }
        std::cout << start.what << ": " << kRounds * kProcesses * kThreads << " starts raced, "
                  << unsaved << " on values that were not saved, " << failed << " failed\n";
        EXPECT_EQ(unsaved, 0) << start.what;
        EXPECT_EQ(failed, 0) << start.what;
    }
}

}  // namespace
}  // namespace tavrin::console_runtime
