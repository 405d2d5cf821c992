/*
 * Checks the host folder that serves as drive C:, from its creation and the clearing of leftover
 * temporary files to the mapping of Windows-style paths to plain names. A constructor that cannot
 * use its path throws Failure, whereas open and remove report errors as a negative errno. Tests
 * that touch the disk each make their own temporary directory, so they share no state.
 */
#include "console_runtime/sample_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console_runtime/failure.h"
#include "ground/drive_c.h"
#include "support/temp_dir.h"

namespace tavrin::console_runtime {
namespace {

using test::TempDir;
using test::WriteBytes;

TEST(SampleFolderTest, CreatesMissingFoldersPrivately) {
    TempDir temp;
    const std::string nested = temp / "a/b/drive_c";
    SampleFolder folder(nested);
    // Checks the outermost folder as well as the innermost, since parents made on the way must be
    // private too.
    for (const std::string& dir : {nested, temp / "a"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    const int fd = folder.open("test.txt", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(folder.remove("test.txt"), 0);
    EXPECT_EQ(folder.remove("test.txt"), -ENOENT);
}

TEST(SampleFolderTest, AFileInTheWayIsReportedWithTheFolder) {
    TempDir temp;
    const std::string path = temp / "drive_c";
    WriteBytes(path, "not a folder");
    try {
        SampleFolder folder(path);
        // FAIL returns from the test and throws no Failure, so the handler below cannot take it
        // for the expected error.
        FAIL() << "a plain file was accepted as drive C:";
    } catch (const Failure& f) {
        EXPECT_NE(f.description().find(path), std::string::npos) << f.description();
    }
}

TEST(SampleFolderTest, LinksAreNotFollowed) {
    TempDir temp;
    SampleFolder folder(temp / "drive_c");
    WriteBytes(temp / "secret.txt", "outside");
    ASSERT_EQ(::symlink((temp / "secret.txt").c_str(), (temp / "drive_c/test.txt").c_str()), 0);
    // The caller passes no O_NOFOLLOW, so the folder itself has to refuse the link. Following it
    // with O_TRUNC would empty secret.txt.
    EXPECT_EQ(folder.open("test.txt", O_WRONLY | O_TRUNC), -ELOOP);
}

// What a killed console or engine left on the way to a file's name is
// deleted; nothing else is, not even a folder or a link under the same prefix.
TEST(SampleFolderTest, StaleTemporariesAreRemovedAndNothingElse) {
    TempDir temp;
    const std::string dir = temp / "drive_c";
    SampleFolder folder(dir);
    // The first three names carry the full prefix and must go. Of the others, one lacks the
    // leading dot and .tavrin-tm stops short of the prefix.
    for (const char* name : {".tavrin-tmp-test.txt-0a1b2c3d4e5f", ".tavrin-tmp-test.dat-1234",
                             ".tavrin-tmp-test.enc-9f8e7d6c5b4a3210", "test.txt",
                             "tavrin-tmp-test.txt-0a1b", ".tavrin-tm"})
        WriteBytes(dir + "/" + name, "x");
    ASSERT_EQ(::mkdir((dir + "/.tavrin-tmp-folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("test.txt", (dir + "/.tavrin-tmp-link").c_str()), 0);

    EXPECT_EQ(folder.removeStaleTemporaries(), 3);
    EXPECT_EQ(test::Entries(dir),
              (std::vector<std::string>{".tavrin-tm", ".tavrin-tmp-folder", ".tavrin-tmp-link",
                                        "tavrin-tmp-test.txt-0a1b", "test.txt"}));
    // A second pass counts nothing: the folder and the link it skips are not reported as removed.
    EXPECT_EQ(folder.removeStaleTemporaries(), 0);
}

TEST(SampleFolderTest, OnlyPlainSampleNamesMap) {
    const struct {
        std::u16string path;
        std::optional<std::string> name;
        bool outside;
    } cases[] = {
        {u"c:\\test.txt", "test.txt", false},  {u"C:\\Test_1-a.DAT", "Test_1-a.DAT", false},
        {u"c:\\", std::nullopt, false},        {u"c:\\.", std::nullopt, false},
        {u"c:\\a:b", std::nullopt, false},     {u"c:\\a b", std::nullopt, false},
        {u"c:\\\u00e9", std::nullopt, false},  {u"c:\\..", std::nullopt, true},
        {u"c:\\a\\b", std::nullopt, true},     {u"c:\\a/b", std::nullopt, true},
        {u"d:\\test.txt", std::nullopt, true}, {u"/etc/passwd", std::nullopt, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SampleFolder::SampleName(c.path), c.name);
        // Without a name, this flag is what separates a refused path from a bad file name.
        if (!c.name) {
            EXPECT_EQ(ground::LeadsOutsideDriveC(c.path), c.outside);
        }
    }
}

}  // namespace
}  // namespace tavrin::console_runtime
