// The edges of the ASCII armor: what may stand around the marker lines and
// between the lines, one table for both readers. The age format names RFC
// 7468's strict grammar and allows whitespace before and after it; where it
// says no more (how much whitespace, which characters), age 1.1.1 decides, and
// the age command is run over the same files to show that it agrees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "age/age_armor.h"
#include "age/age_core.h"
#include "age/streaming.h"
#include "age_temp_dir.h"
#include "age_terminal.h"
#include "age_test_support.h"

namespace tavrin::age {
namespace {

using testing::Bytes;

const std::string kPass = "armor edges 7";

enum class Verdict { Accepts, Refuses };

// An armored file taken apart: each field is written as it stands, so a case
// changes only the fields it is about.
struct Layout {
    std::string before = {};             // ahead of the BEGIN marker
    std::string beginEnd = "\n";         // what follows the BEGIN marker
    std::string lineEnd = "\n";          // what ends each base64 line
    std::string firstLineEnd = lineEnd;  // what ends the first base64 line
    std::string beforeEnd = {};          // between the last base64 line and END
    std::string endMarker = std::string(kArmorEnd);
    std::string after = "\n";  // everything after the END marker
};

struct ArmorCase {
    const char* name;
    Layout layout;
    Verdict ours;
    Verdict age;  // what age 1.1.1's command does with the same file
};

std::string Spaces(std::size_t n) {
    return std::string(n, ' ');
}

std::string Repeat(const std::string& text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}

const std::string kNoBreakSpace = "\xc2\xa0";

std::vector<ArmorCase> Cases() {
    using enum Verdict;
    return {
        {"canonical", {}, Accepts, Accepts},
        {"CRLF line ends",
         {.beginEnd = "\r\n", .lineEnd = "\r\n", .after = "\r\n"},
         Accepts,
         Accepts},
        {"one CRLF among LF", {.firstLineEnd = "\r\n"}, Accepts, Accepts},
        {"CR alone ends the lines",
         {.beginEnd = "\r", .lineEnd = "\r", .after = "\r"},
         Refuses,
         Refuses},
        {"spaces after the BEGIN marker", {.beginEnd = "  \n"}, Refuses, Refuses},
        {"empty line after the BEGIN line", {.beginEnd = "\n\n"}, Refuses, Refuses},
        {"space at the end of a base64 line", {.firstLineEnd = " \n"}, Refuses, Refuses},
        {"empty line before the END line", {.beforeEnd = "\n"}, Refuses, Refuses},
        {"spaces after the END marker", {.after = "  \n"}, Refuses, Refuses},
        {"no-break space after the END marker", {.after = kNoBreakSpace + "\n"}, Refuses, Refuses},
        {"no line end after the END marker", {.after = ""}, Accepts, Accepts},
        {"empty lines after the END line", {.after = "\n\n\n"}, Accepts, Accepts},
        {"tab, VT, FF and CR after the END line", {.after = "\n\t\v\f\r\n"}, Accepts, Accepts},
        {"no-break space after the END line",
         {.after = "\n" + kNoBreakSpace + "\n"},
         Accepts,
         Accepts},
        {"NEL, ogham and ideographic spaces after the END line",
         {.after = "\n\xc2\x85\xe1\x9a\x80\xe3\x80\x80"},
         Accepts,
         Accepts},
        {"1023 bytes of whitespace after the END line",
         {.after = "\n" + Spaces(1022) + "\n"},
         Accepts,
         Accepts},
        {"1024 bytes of whitespace after the END line",
         {.after = "\n" + Spaces(1023) + "\n"},
         Refuses,
         Refuses},
        // The limit counts bytes, not characters: 512 two-byte spaces are too many.
        {"512 no-break spaces after the END line",
         {.after = "\n" + Repeat(kNoBreakSpace, 512)},
         Refuses,
         Refuses},
        {"zero-width space after the END line", {.after = "\n\xe2\x80\x8b"}, Refuses, Refuses},
        {"a Latin-1 no-break space after the END line", {.after = "\n\xa0"}, Refuses, Refuses},
        {"NUL after the END line", {.after = std::string("\n\0", 2)}, Refuses, Refuses},
        {"text after the END line", {.after = "\nx\n"}, Refuses, Refuses},
        {"lowercase END marker",
         {.endMarker = "-----end age encrypted file-----"},
         Refuses,
         Refuses},
        // Whitespace before the armor: the format allows it (and its test file
        // armor_whitespace_outside expects success); age's command refuses
        // it, since it looks for the marker in the file's very first bytes.
        {"empty lines and blanks before the BEGIN line",
         {.before = "\n\r   \t\n"},
         Accepts,
         Refuses},
        {"1023 bytes of whitespace before the BEGIN line",
         {.before = Spaces(1022) + "\n"},
         Accepts,
         Refuses},
        {"1024 bytes of whitespace before the BEGIN line",
         {.before = Spaces(1023) + "\n"},
         Refuses,
         Refuses},
        {"text before the BEGIN line", {.before = "x\n"}, Refuses, Refuses},
    };
}

std::vector<unsigned char> Assemble(const std::vector<std::string>& lines, const Layout& l) {
    std::string text = l.before + std::string(kArmorBegin) + l.beginEnd;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i] + (i == 0 ? l.firstLineEnd : l.lineEnd);
    }
    text += l.beforeEnd + l.endMarker + l.after;
    return Bytes(text);
}

class ArmorEdges : public ::testing::Test {
  protected:
    void SetUp() override {
        plain_ = testing::RandomBytes(5000);
        MemorySource source(plain_);
        MemorySink sink;
        StreamOptions options;
        options.armored = true;
        options.workFactor = 10;
        ASSERT_EQ(EncryptStream(source, sink, Bytes(kPass), options).status, EngineStatus::Ok);
        const std::vector<unsigned char>& armored = sink.bytes();
        lines_ = testing::ArmoredBase64Lines(std::string(armored.begin(), armored.end()));
        ASSERT_GT(lines_.size(), 3u);
    }

    Verdict Ours(const std::vector<unsigned char>& file) const {
        MemorySource source(file);
        MemorySink sink;
        const StreamResult r = DecryptStream(source, sink, Bytes(kPass), StreamOptions{});
        if (r.status == EngineStatus::Ok && sink.bytes() == plain_) return Verdict::Accepts;
        EXPECT_EQ(r.status, EngineStatus::ArmorInvalid) << EngineStatusName(r.status);
        return Verdict::Refuses;
    }

    // The same file through the pull decryptor, whose reader decodes every
    // line itself (the pipeline's workers decode the payload's).
    Verdict OursPulled(const std::vector<unsigned char>& file) const {
        MemorySource source(file);
        StreamDecryptor decryptor(source);
        const ScryptIdentity identity(Bytes(kPass), kDefaultMaxWorkFactor);
        const Identity* const identities[] = {&identity};
        const FileKeyUnwrapper unwrap = [&](const Header& header, SecureBuffer& key, std::string&) {
            UnwrapFailure failure;
            return UnwrapFileKey(header, identities, key, failure);
        };
        EngineStatus s = decryptor.start(unwrap);
        std::vector<unsigned char> plain;
        unsigned char buffer[70'001];
        for (std::size_t n = 1; s == EngineStatus::Ok && n > 0;) {
            s = decryptor.read(buffer, sizeof buffer, n);
            plain.insert(plain.end(), buffer, buffer + n);
        }
        if (s == EngineStatus::Ok && plain == plain_) return Verdict::Accepts;
        EXPECT_EQ(s, EngineStatus::ArmorInvalid) << EngineStatusName(s);
        return Verdict::Refuses;
    }

    Verdict Age(const std::string& tool, const std::vector<unsigned char>& file) const {
        testing::WriteFile((dir_ / "case.age"), file);
        std::filesystem::remove((dir_ / "out"));
        const testing::TerminalRun run = testing::RunOnTerminal(
            {tool, "-d", "-o", (dir_ / "out"), (dir_ / "case.age")}, {"passphrase"}, kPass);
        const bool opened = run.exitStatus == 0 && testing::ReadFile((dir_ / "out")) == plain_;
        return opened ? Verdict::Accepts : Verdict::Refuses;
    }

    std::vector<unsigned char> plain_;
    std::vector<std::string> lines_;
    testing::TempDir dir_;
};

const char* Name(Verdict v) {
    return v == Verdict::Accepts ? "accepts" : "refuses";
}

TEST_F(ArmorEdges, OurReaderFollowsTheTable) {
    for (const ArmorCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(Name(Ours(Assemble(lines_, c.layout))), Name(c.ours));
        EXPECT_STREQ(Name(OursPulled(Assemble(lines_, c.layout))), Name(c.ours)) << "pulled";
    }
    // A character outside the alphabet inside a full line, anywhere.
    for (const std::size_t line : {std::size_t{0}, std::size_t{1}, lines_.size() / 2}) {
        for (const char c : {'*', '-', '\x80', '='}) {
            std::vector<std::string> lines = lines_;
            lines[line][line % 64] = c;
            SCOPED_TRACE(::testing::Message() << "line " << line << ", byte " << int(c));
            EXPECT_STREQ(Name(Ours(Assemble(lines, {}))), "refuses");
            EXPECT_STREQ(Name(OursPulled(Assemble(lines, {}))), "refuses");
        }
    }
}

TEST_F(ArmorEdges, TheAgeCommandFollowsTheTable) {
    const std::string tool = testing::FindAgeTool();
    if (tool.empty()) GTEST_SKIP() << "the age tool is not on PATH: its column not checked";
    for (const ArmorCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(Name(Age(tool, Assemble(lines_, c.layout))), Name(c.age));
    }
}

}  // namespace
}  // namespace tavrin::age
