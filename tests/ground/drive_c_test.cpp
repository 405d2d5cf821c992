/*
 * Tests the way from a UTF-16 drive path to an open file. A table of paths checks that mapping
 * gives either one UTF-8 file name or a refusal, and that a refusal also says whether the path led
 * outside the drive. The remaining tests work on real folders, files and links in a temporary
 * directory, and check that opening a name never reaches beyond the drive folder. The fault plan
 * they arm is shared by the whole process and this fixture has no teardown for it, so a test that
 * arms it must disarm it itself.
 */
#include "ground/drive_c.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "ground/file_io.h"
#include "support/temp_dir.h"

namespace tavrin::ground {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// One row of the table: a path and what mapping it must give. The label serves both as the test's
// name suffix and as its printed form.
struct MapCase {
    const char* label;
    std::u16string path;
    std::optional<std::string> mapped;  // nothing: refused
    bool outside = false;               // for refused paths: LeadsOutside
};

// gtest prints a failing case by its label rather than as raw bytes.
void PrintTo(const MapCase& c, std::ostream* os) {
    *os << c.label;
}

// Needs no folder on disk, because MapPath is called without a DriveC object and works on the text
// alone.
class MapPathTest : public ::testing::TestWithParam<MapCase> {};

// The outside flag is compared only when a refusal is expected, so its value in a row that maps
// has no effect.
TEST_P(MapPathTest, MapsOrRefuses) {
    const MapCase& c = GetParam();
    EXPECT_EQ(DriveC::MapPath(c.path), c.mapped);
    if (!c.mapped) {
        EXPECT_EQ(LeadsOutsideDriveC(c.path), c.outside);
    }
}

// 255 units, the longest name accepted. One more "a" is refused, and so are 128 letters U+00E9,
// since each takes two bytes in UTF-8 and 256 bytes are over the limit although the UTF-16 length
// is not.
const std::u16string kLongest(255, u'a');

// Labels become part of the test names, so a new row needs a unique one made of letters, digits
// and underscores. The surrogate pair D83D DE00 stands for U+1F600, which is F0 9F 98 80 in UTF-8.
// The row with a NUL inside passes its length, 8, explicitly, because a string built from the bare
// pointer would end at the NUL and test another path.
INSTANTIATE_TEST_SUITE_P(
    Paths, MapPathTest,
    ::testing::Values(MapCase{"lower", u"c:\\test.txt", "test.txt"},
                      MapCase{"upper", u"C:\\TEST.TXT", "TEST.TXT"},
                      MapCase{"no_extension", u"c:\\readme", "readme"},
                      MapCase{"inner_space_and_dots", u"c:\\a b.c.d", "a b.c.d"},
                      MapCase{"leading_dot", u"c:\\.hidden", ".hidden"},
                      MapCase{"non_ascii", u"c:\\caf\u00e9\u20ac", "caf\xc3\xa9\xe2\x82\xac"},
                      MapCase{"surrogate_pair", u"c:\\\xD83D\xDE00", "\xF0\x9F\x98\x80"},
                      MapCase{"longest_name", u"c:\\" + kLongest, std::string(255, 'a')},
                      MapCase{"other_drive", u"d:\\x", std::nullopt, true},
                      MapCase{"unc", u"\\\\server\\x", std::nullopt, true},
                      MapCase{"dot_dot_then_name", u"c:\\..\\x", std::nullopt, true},
                      MapCase{"subfolder", u"c:\\dir\\x", std::nullopt, true},
                      MapCase{"forward_slash", u"c:\\dir/x", std::nullopt, true},
                      MapCase{"drive_relative", u"c:x", std::nullopt, true},
                      MapCase{"host_absolute", u"/etc/passwd", std::nullopt, true},
                      MapCase{"empty_path", u"", std::nullopt, true},
                      MapCase{"root_only", u"c:\\", std::nullopt, false},
                      MapCase{"dot", u"c:\\.", std::nullopt, false},
                      MapCase{"dot_dot", u"c:\\..", std::nullopt, true},
                      MapCase{"nul_inside", std::u16string(u"c:\\te\0st", 8), std::nullopt, false},
                      MapCase{"control_char", u"c:\\a\tb", std::nullopt, false},
                      MapCase{"over_long", u"c:\\" + kLongest + u"a", std::nullopt, false},
                      MapCase{"over_long_in_utf8", u"c:\\" + std::u16string(128, u'\u00e9'),
                              std::nullopt, false},
                      MapCase{"colon", u"c:\\a:b", std::nullopt, false},
                      MapCase{"star", u"c:\\a*", std::nullopt, false},
                      MapCase{"question", u"c:\\a?", std::nullopt, false},
                      MapCase{"angle", u"c:\\a<b>", std::nullopt, false},
                      MapCase{"quote", u"c:\\a\"b", std::nullopt, false},
                      MapCase{"pipe", u"c:\\a|b", std::nullopt, false},
                      MapCase{"trailing_space", u"c:\\test.txt ", std::nullopt, false},
                      MapCase{"trailing_dot", u"c:\\test.", std::nullopt, false},
                      MapCase{"lone_high_surrogate", u"c:\\a\xD83D", std::nullopt, false},
                      MapCase{"lone_low_surrogate", u"c:\\\xDE00z", std::nullopt, false}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.label); });

// Gives each test its own empty drive folder. The tests construct DriveC themselves, since the
// constructor throws when the folder does not exist yet.
class DriveCTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::mkdir(driveDir.c_str(), 0700), 0); }

    // Must stay declared before driveDir, whose initializer uses it; members are initialized in
    // the order of declaration.
    TempDir temp;
    std::string driveDir = temp / "drive_c";
};

// The engine opens the folder it is given and creates none: what cannot be
// opened is reported with the system's errno and the folder.
TEST_F(DriveCTest, OpensOnlyAnExistingFolder) {
    // A regular file where a folder is expected, to bring about ENOTDIR.
    WriteBytes(temp / "file", "not a folder");
    const struct {
        std::string folder;
        int error;
    } cases[] = {{temp / "missing/drive_c", ENOENT}, {temp / "file", ENOTDIR}, {"", ENOENT}};
    for (const auto& c : cases) {
        // The failure is recorded only if the constructor returns instead of throwing. It does not
        // end the test, so the remaining folders are still tried.
        try {
            DriveC drive(c.folder);
            ADD_FAILURE() << "accepted as drive C: " << c.folder;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.error) << c.folder;
            EXPECT_NE(std::string(e.what()).find(c.folder), std::string::npos) << e.what();
        }
    }
    // Checks the parent of the missing folder, so that creating any part of the path would be
    // noticed.
    EXPECT_FALSE(std::filesystem::exists(temp / "missing"));
    DriveC drive(driveDir);
    EXPECT_GE(drive.directoryFd(), 0);
}

TEST_F(DriveCTest, OpenBeneathWorksInsideAndAddsCloseOnExec) {
    DriveC drive(driveDir);
    WriteBytes(driveDir + "/inside.txt", "inside");
    int fd = drive.openBeneath("inside.txt", O_RDONLY);
    ASSERT_GE(fd, 0);
    io::Fd owner(fd);
    // The open above passes only O_RDONLY, so the flag found here can only have been added by
    // openBeneath.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // Zero-filled and larger than the six bytes read, so that the text is terminated for the
    // string comparison.
    char buf[16] = {};
    EXPECT_EQ(io::Read(fd, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "inside");
}

// A link that stays inside drive C: is followed; one that leads out is not,
// whether it points at an absolute path or climbs with "..".
TEST_F(DriveCTest, SymbolicLinksMustStayInside) {
    // Following the good link needs openat2, because the fallback tested further down refuses
    // every link.
    DriveC drive(driveDir);
    WriteBytes(driveDir + "/real.txt", "inside");
    // The file outside really exists, so the bad links do not fail merely because their target is
    // missing.
    WriteBytes(temp / "secret.txt", "outside");
    ASSERT_EQ(::symlink("real.txt", (driveDir + "/good").c_str()), 0);
    ASSERT_EQ(::symlink((temp / "secret.txt").c_str(), (driveDir + "/abs").c_str()), 0);
    ASSERT_EQ(::symlink("../secret.txt", (driveDir + "/climb").c_str()), 0);

    int good = drive.openBeneath("good", O_RDONLY);
    ASSERT_GE(good, 0);
    io::Close(good);
    for (const char* bad : {"abs", "climb"}) {
        int fd = drive.openBeneath(bad, O_RDONLY);
        EXPECT_LT(fd, 0) << bad;
        if (fd >= 0) io::Close(fd);
        // O_TRUNC would empty the file at the open itself, without any write. The content check at
        // the end therefore shows that the target was not even opened this way.
        int wfd = drive.openBeneath(bad, O_WRONLY | O_TRUNC);
        EXPECT_LT(wfd, 0) << bad;
        if (wfd >= 0) io::Close(wfd);
    }
    EXPECT_EQ(ReadBytes(temp / "secret.txt"), "outside");
}

// Where openat2 is missing the fallback refuses every link (O_NOFOLLOW), so
// nothing outside can be reached either. ENOSYS is injected to take that road.
TEST_F(DriveCTest, FallbackWithoutOpenAt2RefusesLinks) {
    DriveC drive(driveDir);
    WriteBytes(driveDir + "/real.txt", "inside");
    WriteBytes(temp / "secret.txt", "outside");
    ASSERT_EQ(::symlink((temp / "secret.txt").c_str(), (driveDir + "/abs").c_str()), 0);

    // Armed after the DriveC is constructed, so that the constructor's own open is not counted.
    // Call 1 is then openat2, which gets ENOSYS, and call 2 is the openat, which reaches the
    // kernel because the plan fires only once.
    io::FaultPlan::Arm(1, ENOSYS, static_cast<unsigned>(io::Call::Open));
    int fd = drive.openBeneath("abs", O_WRONLY | O_TRUNC);
    EXPECT_TRUE(io::FaultPlan::Fired());
    EXPECT_EQ(io::FaultPlan::Count(), 2u);  // openat2, then openat
    io::FaultPlan::Disarm();
    EXPECT_EQ(fd, -ELOOP);
    EXPECT_EQ(ReadBytes(temp / "secret.txt"), "outside");

    // The same road with a regular file, to show that the fallback refuses links and not
    // everything. Arming again starts the count afresh.
    io::FaultPlan::Arm(1, ENOSYS, static_cast<unsigned>(io::Call::Open));
    fd = drive.openBeneath("real.txt", O_RDONLY);
    // Disarmed before the assertion, which leaves the test when it fails and would otherwise let
    // the plan carry over into later tests.
    io::FaultPlan::Disarm();
    ASSERT_GE(fd, 0);
    io::Close(fd);
}

// Covers names that MapPath would not produce, since openBeneath can be called directly. The name
// ".." has no separator but climbs all the same, so it gets the same error as the paths; an empty
// name is reported as not found.
TEST_F(DriveCTest, OpenBeneathRefusesNamesWithSeparators) {
    DriveC drive(driveDir);
    EXPECT_EQ(drive.openBeneath("../x", O_RDONLY), -EXDEV);
    EXPECT_EQ(drive.openBeneath("..", O_RDONLY), -EXDEV);
    EXPECT_EQ(drive.openBeneath("/etc/passwd", O_RDONLY), -EXDEV);
    EXPECT_EQ(drive.openBeneath("", O_RDONLY), -ENOENT);
}

}  // namespace
}  // namespace tavrin::ground
