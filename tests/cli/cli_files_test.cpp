// The tools' file ends: secret text that keeps every byte as its guarded
// block doubles, and inputs read whole, with folders and oversized files
// refused by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_files.h"

namespace tavrin::cli {
namespace {

TEST(SecretText, KeepsEveryByteAcrossGrowth) {
    SecretText text;
    std::string expected;
    // A byte at a time (the passphrase prompt) well past several doublings,
    // then a block written into room() (an input read).
    for (int i = 0; i < 20000; ++i) {
        // A period of 26 divides no power of two, so a block copied to the wrong place during
        // growth shows up as wrong letters: an offset of 4096 bytes shifts the alphabet by 14.
        const char c = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(text.append(c));
        expected += c;
    }
    // The span may be longer than asked for. What is written there becomes part of the text
    // through grew(), which is told the bytes really used, so the text ends at 20000 + 50000
    // bytes.
    const std::span<unsigned char> room = text.room(50000);
    ASSERT_GE(room.size(), 50000u);
    // The pattern holds zero bytes and values above 127, so text that stopped at a NUL or changed
    // high bytes would fail the comparison.
    for (std::size_t i = 0; i < 50000; ++i) room[i] = static_cast<unsigned char>(i % 251);
    text.grew(50000);
    for (std::size_t i = 0; i < 50000; ++i) expected += static_cast<char>(i % 251);
    EXPECT_EQ(text.text(), expected);
    text.wipe();
    EXPECT_EQ(text.size(), 0u);
    EXPECT_TRUE(text.text().empty());
}

class ReadInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("cli-files-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "folder");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& content) {
        const std::filesystem::path path = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before its path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::filesystem::path dir_;
};

TEST_F(ReadInputTest, ReadsWholeFilesAndRefusesWhatIsNotOne) {
    // 12295 bytes, deliberately no multiple of 4096. The limit is inclusive: a maximum of 12295
    // reads the file, 12294 refuses it.
    const std::string big(3 * 4096 + 7, 'k');
    // The Write calls run while the table is being filled, so the files exist before the loop
    // starts. errorPart is only a fragment, since the messages go on after it.
    struct Case {
        const char* what;
        std::string path;
        std::size_t maxBytes;
        bool read;
        std::string errorPart;  // when refused
    } cases[] = {
        {"a file larger than the first block", Write("big", big), big.size(), true, {}},
        {"an empty file", Write("empty", ""), 10, true, {}},
        {"one byte too many", Write("over", big), big.size() - 1, false,
         "the identity file \"" + (dir_ / "over").string() + "\" is larger than"},
        {"a folder", (dir_ / "folder").string(), 10, false,
         "failed to open identity file \"" + (dir_ / "folder").string() +
             "\": it is a folder, not a file"},
        {"a missing file", (dir_ / "missing").string(), 10, false,
         "failed to open identity file \"" + (dir_ / "missing").string() + "\": No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecretText text;
        std::string error;
        const bool read = ReadInput(c.path, c.maxBytes, text, error, "identity file");
        EXPECT_EQ(read, c.read) << error;
        if (c.read) {
            std::ifstream in(c.path, std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text.text(), content);
        } else {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            // A refusal must leave no partial content behind, even when the file could be opened
            // and was merely too long.
            EXPECT_EQ(text.size(), 0u);
        }
    }
}

}  // namespace
}  // namespace tavrin::cli
