// Recipients and identities through whole files in memory: X25519 for one
// and several recipients, the identity list tried in order, the checks on a
// recipient list, and the decryption failures told apart with their details.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "age/age_bech32.h"
#include "age/age_core.h"
#include "age/age_scrypt.h"
#include "age/age_x25519.h"
#include "age_test_support.h"

namespace tavrin::age {
namespace {

using testing::Bytes;
using testing::RandomBytes;

// A key pair age-keygen made.
constexpr std::string_view kKeygenIdentity =
    "AGE-SECRET-KEY-1S4SDPRRN6RQS5PVV2RSLN2D9SG0SP6X4TNQ6KV05G4A3GVEEP7USQCR744";
// The public half of kKeygenIdentity. The two are a fixed pair from another implementation, so
// change them only together.
constexpr std::string_view kKeygenRecipient =
    "age1rl26es8a4jc7dqyr2gn0ucad8fd4yj835kapw5a0xah0fdwr0f9q87rr32";

// Returns a fresh random key, so two calls give identities that do not open each other's files. A
// failed Generate is only recorded, as ASSERT cannot be used in a function that returns a value.
std::unique_ptr<X25519Identity> NewIdentity() {
    std::unique_ptr<X25519Identity> identity;
    EXPECT_EQ(X25519Identity::Generate(identity), EngineStatus::Ok);
    return identity;
}

// The expected status is a parameter so that the refusal tests can share this helper. The check is
// made here, which lets a caller that only wants the refusal ignore the returned bytes.
std::vector<unsigned char> EncryptTo(std::span<const Recipient* const> recipients,
                                     const std::vector<unsigned char>& plain, bool armored = false,
                                     EngineStatus expected = EngineStatus::Ok) {
    MemorySource source(plain);
    MemorySink sink;
    StreamOptions options;
    options.armored = armored;
    EXPECT_EQ(EncryptStream(source, sink, recipients, options).status, expected);
    return sink.bytes();
}

// Keeps the outcome and the released plaintext together, so a test can check that a failed
// decryption released nothing.
struct Opened {
    StreamResult result;
    std::vector<unsigned char> plain;
};

// The default limit of 22 is also the highest work factor accepted for new files. No armored
// option is set: the reader has to recognise armor by itself and report it in the result.
Opened DecryptWith(std::span<const Identity* const> identities,
                   const std::vector<unsigned char>& file, int maxWorkFactor = 22) {
    MemorySource source(file);
    MemorySink sink;
    StreamOptions options;
    options.maxWorkFactor = maxWorkFactor;
    Opened opened;
    opened.result = DecryptStream(source, sink, identities, options);
    opened.plain = sink.bytes();
    return opened;
}

// Checks the derivation of the public key and both text forms against a pair made elsewhere. A
// round trip of our own keys would miss a mistake made the same way in both directions.
TEST(X25519Keys, IdentityGivesTheRecipientAgeKeygenGaveIt) {
    std::unique_ptr<X25519Identity> identity;
    std::string why;
    ASSERT_EQ(X25519Identity::Parse(kKeygenIdentity, identity, why), EngineStatus::Ok) << why;
    EXPECT_EQ(identity->recipient()->text(), kKeygenRecipient);
    // Kept in a variable because the string_view below only points into its bytes.
    const SecureBuffer text = identity->text();
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
              kKeygenIdentity);
    std::unique_ptr<X25519Recipient> recipient;
    ASSERT_EQ(X25519Recipient::Parse(kKeygenRecipient, recipient, why), EngineStatus::Ok) << why;
    EXPECT_EQ(recipient->publicKey(), identity->publicKey());
}

// Each text breaks one rule and must give exactly the reason for that rule, so the order of the
// checks inside the parsers matters as well.
TEST(X25519Keys, ParsingKeepsAgesCaseAndLengthRules) {
    std::string lowerIdentity(kKeygenIdentity);
    // Bech32 computes its checksum over the lower-case form, so this text still passes the
    // checksum and is refused only for the case of its prefix.
    for (char& c : lowerIdentity) c = static_cast<char>(std::tolower(c));
    // One byte short of an X25519 key, encoded with a correct checksum so that only the length is
    // wrong.
    const auto thirtyOne = RandomBytes(31);
    struct Case {
        std::string text;
        bool asIdentity;
        std::string_view reason;
    };
    // The swapped pairs give a valid recipient to the identity parser and the reverse. The extra
    // letter keeps the prefix right but spoils the checksum, so that case reaches the checksum
    // test.
    const Case cases[] = {
        {bech32::Upper(std::string(kKeygenRecipient)), false, "wrong prefix"},
        {lowerIdentity, true, "wrong prefix"},
        {std::string(kKeygenRecipient), true, "wrong prefix"},
        {std::string(kKeygenIdentity), false, "wrong prefix"},
        {bech32::Encode("age", thirtyOne), false, "wrong key length"},
        {bech32::Upper(bech32::Encode("AGE-SECRET-KEY-", thirtyOne)), true, "wrong key length"},
        {std::string(kKeygenRecipient) + "q", false, "invalid checksum"},
        {"", false, "separator '1' missing or misplaced"},
    };
    for (const Case& c : cases) {
        std::string why;
        EngineStatus status;
        if (c.asIdentity) {
            std::unique_ptr<X25519Identity> identity;
            status = X25519Identity::Parse(c.text, identity, why);
            // A refusal must leave the output pointer null, so that a caller who misses the status
            // does not go on with a half-made key.
            EXPECT_EQ(identity, nullptr);
        } else {
            std::unique_ptr<X25519Recipient> recipient;
            status = X25519Recipient::Parse(c.text, recipient, why);
            EXPECT_EQ(recipient, nullptr);
        }
        EXPECT_EQ(status, EngineStatus::BadArgument) << c.text;
        EXPECT_EQ(why, c.reason) << c.text;
    }
}

// Works on a bare stanza, with no file around it, so a fault in wrap or unwrap shows here before
// it is hidden behind header and payload.
TEST(X25519Stanza, IsCanonicalAndOpensOnlyForItsIdentity) {
    const auto identity = NewIdentity();
    const X25519Recipient recipient(identity->publicKey());
    const auto fileKey = RandomBytes(kFileKeySize);
    Stanza stanza;
    ASSERT_EQ(recipient.wrap(fileKey, stanza), EngineStatus::Ok);
    EXPECT_EQ(stanza.type, "X25519");
    ASSERT_EQ(stanza.args.size(), 1u);
    // The argument is a 32-byte share in base64 without padding: 256 bits at 6 a letter is 42.7,
    // so 43 letters.
    EXPECT_EQ(stanza.args[0].size(), 43u);
    // The 16-byte file key and its 16-byte authentication tag.
    EXPECT_EQ(stanza.body.size(), 32u);
    // shape() has to agree in size with what wrap() really produces, or any size worked out from
    // it would be wrong.
    const Stanza shape = recipient.shape();
    EXPECT_EQ(shape.args[0].size(), stanza.args[0].size());
    EXPECT_EQ(shape.body.size(), stanza.body.size());

    SecureBuffer key;
    UnwrapFailure failure;
    const Stanza stanzas[] = {stanza};
    ASSERT_EQ(identity->unwrap(stanzas, key, failure), EngineStatus::Ok);
    EXPECT_EQ(std::vector<unsigned char>(key.data(), key.data() + key.size()), fileKey);
    // A different key is a mismatch, not an error in the stanza, so the status lets a caller go on
    // to its next identity.
    EXPECT_EQ(NewIdentity()->unwrap(stanzas, key, failure), EngineStatus::WrongPassphrase);
    EXPECT_EQ(failure.reason, UnwrapReason::NoIdentityMatched);
}

// A low-order point as the recipient (or as a file's share) gives the
// all-zero shared secret: refused both ways.
TEST(X25519Stanza, RefusesTheAllZeroSharedSecret) {
    // The braces set all 32 bytes to zero. X25519 with this point gives zero whatever the secret
    // is, so the wrapping key would be known to everyone.
    const X25519Key zeroPoint{};
    Stanza stanza;
    EXPECT_EQ(X25519Recipient(zeroPoint).wrap(RandomBytes(kFileKeySize), stanza),
              EngineStatus::BadArgument);

    stanza.type = "X25519";
    // Each A stands for six zero bits and 43 of them make 258. The two spare bits are zero too, so
    // the text is canonical and the refusal cannot come from the base64 decoder.
    stanza.args = {std::string(43, 'A')};  // the encoding of 32 zero bytes
    stanza.body.assign(32, 0);
    SecureBuffer key;
    UnwrapFailure failure;
    const Stanza stanzas[] = {stanza};
    // Not WrongPassphrase: the bad share makes the stanza malformed, which is told apart from a
    // stanza meant for someone else.
    EXPECT_EQ(NewIdentity()->unwrap(stanzas, key, failure), EngineStatus::NotAgeFile);
    EXPECT_EQ(failure.reason, UnwrapReason::Malformed);
}

TEST(X25519Files, SeveralRecipientsEachOpenTheFileBinaryAndArmored) {
    std::vector<std::unique_ptr<X25519Identity>> identities;
    for (int i = 0; i < 3; ++i) identities.push_back(NewIdentity());
    std::vector<X25519Recipient> recipients;
    // This vector must be complete before the next loop takes addresses of its elements, since
    // growing it could move them and leave list dangling.
    for (const auto& id : identities) recipients.emplace_back(id->publicKey());
    std::vector<const Recipient*> list;
    for (const auto& r : recipients) list.push_back(&r);
    // More than one 64 KiB chunk: a full one and 34464 bytes.
    const auto plain = RandomBytes(100'000);
    for (bool armored : {false, true}) {
        const auto file = EncryptTo(list, plain, armored);
        // Each identity is tried alone, so a stanza that failed to open could not be covered by
        // another one.
        for (const auto& id : identities) {
            const Identity* const one[] = {id.get()};
            const Opened opened = DecryptWith(one, file);
            EXPECT_EQ(opened.result.status, EngineStatus::Ok);
            EXPECT_EQ(opened.result.armored, armored);
            EXPECT_EQ(opened.plain, plain);
        }
    }
}

TEST(X25519Files, IdentitiesAreTriedInOrderUntilOneMatches) {
    const auto mine = NewIdentity();
    const auto other = NewIdentity();
    const X25519Recipient recipient(mine->publicKey());
    const Recipient* const list[] = {&recipient};
    const auto plain = Bytes("for the second identity of the list");
    const auto file = EncryptTo(list, plain);
    // A passphrase identity meets a file with no scrypt stanza. It must count as no match and let
    // the search go on, not end it.
    const ScryptIdentity passphrase(Bytes("not this one"));
    // The matching identity is last, so both misses before it have to be passed over for the file
    // to open.
    const Identity* const identities[] = {other.get(), &passphrase, mine.get()};
    const Opened opened = DecryptWith(identities, file);
    EXPECT_EQ(opened.result.status, EngineStatus::Ok);
    EXPECT_EQ(opened.plain, plain);
}

// A scrypt stanza has to be the only one in a header, so the passphrase is tried before, after and
// beside another passphrase. The empty list and the null entry are refused the same way.
TEST(RecipientList, RefusesNoneAndAPassphraseBesideOthers) {
    const auto identity = NewIdentity();
    const X25519Recipient x25519(identity->publicKey());
    const ScryptRecipient scrypt(Bytes("pass"), 10);
    const ScryptRecipient scrypt2(Bytes("pass2"), 10);
    const std::vector<std::vector<const Recipient*>> refused = {
        {}, {&scrypt, &x25519}, {&x25519, &scrypt}, {&scrypt, &scrypt2}, {&x25519, nullptr}};
    for (const auto& list : refused) {
        EXPECT_EQ(CheckRecipients(list), EngineStatus::BadArgument) << list.size();
        // EncryptStream must refuse the same lists on its own, so a caller that skips
        // CheckRecipients gets the same answer.
        EncryptTo(list, Bytes("x"), false, EngineStatus::BadArgument);
    }
    EXPECT_EQ(CheckRecipients(std::vector<const Recipient*>{&scrypt}), EngineStatus::Ok);
    // The same recipient twice is allowed and just costs a second stanza.
    EXPECT_EQ(CheckRecipients(std::vector<const Recipient*>{&x25519, &x25519}), EngineStatus::Ok);
    // About 100 bytes a stanza: a header past the readers' 1 MiB is refused.
    EXPECT_EQ(CheckRecipients(std::vector<const Recipient*>(9000, &x25519)), EngineStatus::Ok);
    // An X25519 stanza takes 54 bytes for its first line and 44 for its body, 98 in all. So 9000
    // make 882000 bytes, under the limit of 1048576, and 12000 make 1176000, over it.
    EXPECT_EQ(CheckRecipients(std::vector<const Recipient*>(12000, &x25519)),
              EngineStatus::HeaderTooLarge);
}

// Tests both sides of each end of the range: 9 and 23 are refused, 10 and 22 accepted.
TEST(ScryptRecipientRange, NewFilesTakeWorkFactors10To22) {
    for (const auto& [factor, expected] :
         {std::pair{9, EngineStatus::BadArgument}, std::pair{10, EngineStatus::Ok},
          std::pair{22, EngineStatus::Ok}, std::pair{23, EngineStatus::BadArgument}}) {
        std::unique_ptr<ScryptRecipient> recipient;
        EXPECT_EQ(ScryptRecipient::Create(Bytes("pass"), factor, recipient), expected) << factor;
        // The pointer is set exactly when the status is Ok.
        EXPECT_EQ(recipient != nullptr, expected == EngineStatus::Ok) << factor;
    }
}

// Each way a decryption finds no key, with its status, reason and details.
TEST(DecryptionFailures, AreToldApart) {
    const auto identity = NewIdentity();
    const X25519Recipient x25519(identity->publicKey());
    const Recipient* const toX25519[] = {&x25519};
    // Factor 12 is one above the limit of 11 that rightLimited gets below, and its two digits are
    // what the edit for hugeFactor cuts out.
    const ScryptRecipient scrypt(Bytes("right"), 12);
    const Recipient* const toScrypt[] = {&scrypt};
    const auto plain = Bytes("plain");
    const auto x25519File = EncryptTo(toX25519, plain);
    const auto scryptFile = EncryptTo(toScrypt, plain);
    auto alteredMac = x25519File;
    // The search string is five characters long, so adding 5 to where it is found gives the first
    // letter of the MAC.
    const std::string text(alteredMac.begin(), alteredMac.end());
    // Another letter as the MAC's first: still canonical base64, another MAC.
    unsigned char& macLetter = alteredMac[text.find("\n--- ") + 5];
    macLetter = macLetter == 'A' ? 'B' : 'A';
    // A factor past any integer, which a reader must neither wrap nor cap.
    std::vector<unsigned char> hugeFactor = scryptFile;
    const std::string scryptText(scryptFile.begin(), scryptFile.end());
    // Adding 1 steps over the space, so factorAt is the first digit of the factor.
    const std::size_t factorAt = scryptText.find(" 12\n") + 1;
    // Twenty digits, about 1e20, while 64 bits end near 1.8e19. A parser that wrapped could land
    // on a small factor and run scrypt with it.
    const std::string digits = "99999999999999999999";
    hugeFactor.erase(hugeFactor.begin() + factorAt, hugeFactor.begin() + factorAt + 2);
    hugeFactor.insert(hugeFactor.begin() + factorAt, digits.begin(), digits.end());
    auto otherVersion = x25519File;
    // The text before the version digit is 20 characters long, so index 20 is the digit itself.
    otherVersion[std::string_view("age-encryption.org/v").size()] = '2';

    // The limit belongs to the identity: right refuses above 22 and rightLimited above 11,
    // although both hold the correct passphrase.
    const ScryptIdentity wrong(Bytes("wrong")), right(Bytes("right")),
        rightLimited(Bytes("right"), 11);
    const auto stranger = NewIdentity();
    // The file is a reference and the identities are bare pointers, so everything the table names
    // must outlive it.
    struct Case {
        const char* what;
        std::vector<const Identity*> identities;
        const std::vector<unsigned char>& file;
        EngineStatus status;
        UnwrapReason reason;
        std::string description;
    };
    // In the wrong-passphrase case a stranger's key comes first, and the more telling reason from
    // the passphrase must still be the one reported. The over-the-limit case leaves the stream
    // option at 22, so the 11 in its message comes from the identity.
    const Case cases[] = {
        {"stranger",
         {stranger.get()},
         x25519File,
         EngineStatus::WrongPassphrase,
         UnwrapReason::NoIdentityMatched,
         "no identity matched any of the file's recipients (stanza types: X25519)"},
        {"passphrase on X25519",
         {&right},
         x25519File,
         EngineStatus::WrongPassphrase,
         UnwrapReason::NoIdentityMatched,
         "no identity matched any of the file's recipients (stanza types: X25519)"},
        {"wrong passphrase",
         {stranger.get(), &wrong},
         scryptFile,
         EngineStatus::WrongPassphrase,
         UnwrapReason::WrongPassphrase,
         "the passphrase does not open the file (wrong passphrase)"},
        {"over the limit",
         {&rightLimited},
         scryptFile,
         EngineStatus::WorkFactorTooHigh,
         UnwrapReason::WorkFactorOverLimit,
         "the file's scrypt work factor 12 is above the highest accepted, 11"},
        {"far over the limit",
         {&right},
         hugeFactor,
         EngineStatus::WorkFactorTooHigh,
         UnwrapReason::WorkFactorOverLimit,
         "the file's scrypt work factor 99999999999999999999 is above the highest accepted, 22"},
        {"header MAC",
         {identity.get()},
         alteredMac,
         EngineStatus::HeaderMac,
         UnwrapReason::HeaderMac,
         "the header's MAC does not verify: the header was altered"},
        {"version",
         {identity.get()},
         otherVersion,
         EngineStatus::UnsupportedVersion,
         UnwrapReason::Unsupported,
         "the file is of an unsupported version of the format"},
        {"no identities",
         {},
         x25519File,
         EngineStatus::WrongPassphrase,
         UnwrapReason::NoIdentityMatched,
         "no identity matched any of the file's recipients (stanza types: X25519)"},
    };
    for (const Case& c : cases) {
        const Opened opened = DecryptWith(c.identities, c.file);
        EXPECT_EQ(opened.result.status, c.status) << c.what;
        EXPECT_EQ(opened.result.failure.reason, c.reason) << c.what;
        EXPECT_EQ(opened.result.failure.describe(), c.description) << c.what;
        // All these failures come before the payload, so not one byte may have been released.
        EXPECT_TRUE(opened.plain.empty()) << c.what;
    }
    // The counterpart to the failures: the unchanged scrypt file does open with the right
    // passphrase, so the refusals above are not due to a bad file.
    const Identity* const rightOnly[] = {&right};
    EXPECT_EQ(DecryptWith(rightOnly, scryptFile).plain, plain);
}

}  // namespace
}  // namespace tavrin::age
