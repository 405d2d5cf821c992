// Identity files and recipients files as age-keygen and age write them:
// comments, blank lines, CRLF, several keys, and refusals naming the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "age/age_key_files.h"
#include "age/age_x25519.h"

namespace tavrin::age {
namespace {

// Key files are built as strings in memory and given to ParseIdentityFile or ParseRecipientsFile,
// which fill a list and, on refusal, a KeyFileError. A fixed key pair gives known text to compare
// with, and Generated() supplies fresh keys where a second one is needed. Identity files are also
// checked in the other direction, by comparing FormatIdentityFile's output with the exact text
// expected.
constexpr std::string_view kIdentityA =
    "AGE-SECRET-KEY-1S4SDPRRN6RQS5PVV2RSLN2D9SG0SP6X4TNQ6KV05G4A3GVEEP7USQCR744";
// Belongs to kIdentityA: the first test parses the secret key, derives its recipient and expects
// this text.
constexpr std::string_view kRecipientA =
    "age1rl26es8a4jc7dqyr2gn0ucad8fd4yj835kapw5a0xah0fdwr0f9q87rr32";

std::string Text(const SecureBuffer& buffer) {
    return {reinterpret_cast<const char*>(buffer.data()), buffer.size()};
}

// Each '0' of the shape stands for a digit; other characters stand for themselves.
bool HasShape(std::string_view text, std::string_view shape) {
    // Has to come first, since the loop uses one index for both strings.
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Only the form is tested, not the value: against "00" the text "99" passes and "9Z" does
        // not.
        if (shape[i] == '0' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

std::unique_ptr<X25519Identity> Generated() {
    std::unique_ptr<X25519Identity> identity;
    // EXPECT instead of ASSERT, because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_EQ(X25519Identity::Generate(identity), EngineStatus::Ok);
    return identity;
}

TEST(IdentityFile, TakesAgeKeygensFormatWithSeveralKeys) {
    const auto b = Generated();
    const std::string second = Text(FormatIdentityFile(*b, "2021-01-02T15:30:45+01:00"));
    // The first key ends in CRLF, then come an empty line, a bare "#" and a whole second file with
    // its own comments, as if two files had been joined with cat.
    const std::string file =
        "# created: 2026-12-19T00:26:09Z\n# public key: " + std::string(kRecipientA) + "\n" +
        std::string(kIdentityA) + "\r\n\n#\n" + second;
    IdentityList identities;
    KeyFileError error;
    ASSERT_EQ(ParseIdentityFile(file, identities, error), EngineStatus::Ok) << error.describe();
    ASSERT_EQ(identities.size(), 2u);
    // The list keeps the file's order, so the fixed key comes first.
    EXPECT_EQ(identities[0]->recipient()->text(), kRecipientA);
    EXPECT_EQ(identities[1]->recipient()->text(), b->recipient()->text());
}

TEST(IdentityFile, IsWrittenAsAgeKeygenWritesIt) {
    const auto identity = Generated();
    const std::string text = Text(FormatIdentityFile(*identity, "2021-01-02T15:30:45+01:00"));
    const std::string secret = Text(identity->text());
    // The creation time is written as given: the +01:00 offset is not converted to UTC.
    EXPECT_EQ(text, "# created: 2021-01-02T15:30:45+01:00\n# public key: " +
                        identity->recipient()->text() + "\n" + secret + "\n");
    const std::string now = CreationTime();
    // Any time zone of the machine must pass: UTC may be written as Z, giving 20 characters, and
    // an offset of either sign gives 25.
    EXPECT_TRUE(HasShape(now, "0000-00-00T00:00:00Z") ||
                HasShape(now, "0000-00-00T00:00:00+00:00") ||
                HasShape(now, "0000-00-00T00:00:00-00:00"))
        << now;
}

TEST(RecipientsFile, TakesCommentsBlankLinesAndSeveralRecipients) {
    const auto b = Generated();
    // The second recipient ends in CRLF, and a carriage return left on it would break the key's
    // checksum or the comparison below.
    const std::string file =
        "# team\n" + std::string(kRecipientA) + "\n\n" + b->recipient()->text() + "\r\n# end\n";
    RecipientList recipients;
    KeyFileError error;
    ASSERT_EQ(ParseRecipientsFile(file, recipients, error), EngineStatus::Ok) << error.describe();
    ASSERT_EQ(recipients.size(), 2u);
    EXPECT_EQ(recipients[0]->text(), kRecipientA);
    EXPECT_EQ(recipients[1]->text(), b->recipient()->text());
}

// Refusals name the line and the reason, never the line's text; nothing is
// returned from a file with any bad line.
TEST(KeyFiles, RefuseWithLineAndReason) {
    const std::string id(kIdentityA), rcp(kRecipientA);
    struct Case {
        bool identityFile;
        std::string text;
        // The full text of describe(), compared exactly.
        std::string description;
    };
    const Case cases[] = {
        {true, "", "no secret keys found"},
        {true, "# only a comment\n\n", "no secret keys found"},
        {true, id + "\n # indented comment\n",
         "line 2: malformed secret key: separator '1' missing or misplaced"},
        {true, "#\n\n " + id + "\n",
         "line 3: malformed secret key: invalid character in the prefix"},
        {true, id + " \n", "line 1: malformed secret key: invalid character in the data"},
        {true, rcp + "\n",
         "line 1: malformed secret key: a recipient (a public key), not an identity"},
        {true, "age-encryption.org/v1\n-> scrypt x 10\n",
         "the identity file is itself encrypted (an age file): decrypt it first"},
        {true, "-----BEGIN AGE ENCRYPTED FILE-----\nYWdl\n",
         "the identity file is itself encrypted (an age file): decrypt it first"},
        {false, "", "no recipients found"},
        {false, rcp + "\n" + id + "\n",
         "line 2: malformed recipient: an identity (a secret key), not a recipient: give its "
         "public key, which tavrin-age-keygen -y prints"},
        {false, rcp + "\nage1\n",
         "line 2: malformed recipient: separator '1' missing or misplaced"},
    };
    for (const Case& c : cases) {
        KeyFileError error;
        EngineStatus status;
        std::size_t found;
        if (c.identityFile) {
            IdentityList out;
            status = ParseIdentityFile(c.text, out, error);
            // The two list types differ and each lives only in its branch, so the count is taken
            // out for the shared checks.
            found = out.size();
        } else {
            RecipientList out;
            status = ParseRecipientsFile(c.text, out, error);
            found = out.size();
        }
        EXPECT_EQ(status, EngineStatus::BadArgument) << c.description;
        EXPECT_EQ(found, 0u) << c.description;
        EXPECT_EQ(error.describe(), c.description);
        // Looks for the secret key's prefix on its own, so a table entry that expected a leaked
        // key would fail as well.
        EXPECT_EQ(error.describe().find("AGE-SECRET-KEY-1"), std::string::npos);
    }
}

}  // namespace
}  // namespace tavrin::age
