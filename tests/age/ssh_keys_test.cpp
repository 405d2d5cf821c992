// SSH keys as recipients and identities: keys ssh-keygen makes, in every
// file form read here, through whole files in memory; a protected key's
// passphrase asked only for a file of that key; public key lines as
// authorized_keys files and code hosts write them; the RSA size bounds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "age/age_core.h"
#include "age/age_ssh_ed25519.h"
#include "age/age_ssh_rsa.h"
#include "age/openssh_key_file.h"
#include "age/ssh_authorized_key.h"
#include "age/ssh_identity_file.h"
#include "age/ssh_public_key.h"
#include "age_test_support.h"
#include "ssh_test_keys.h"

namespace tavrin::age {
namespace {

using testing::Bytes;
using testing::kSshKeyPassphrase;
using testing::RandomBytes;
using testing::SshTestKeys;

// Anything that parses but is not Ed25519 goes to the RSA factory, so a null result means either
// that the line did not parse as Ok or that the recipient class refused the key.
std::unique_ptr<Recipient> RecipientFromLine(std::string_view line, std::string& why) {
    ssh::PublicKey key;
    if (ssh::ParseAuthorizedKey(line, key, why) != ssh::KeyParse::Ok) return nullptr;
    if (key.type == ssh::kEd25519Type) {
        std::unique_ptr<SshEd25519Recipient> r;
        return SshEd25519Recipient::FromKey(key, r, why) == EngineStatus::Ok ? std::move(r)
                                                                             : nullptr;
    }
    std::unique_ptr<SshRsaRecipient> r;
    return SshRsaRecipient::FromKey(key, r, why) == EngineStatus::Ok ? std::move(r) : nullptr;
}

// "TYPE BASE64" of a .pub line, without the comment.
std::string KeyFields(const std::string& line) {
    // The second find starts just past the first space, so "ssh-ed25519 AAAA me" is cut before "
    // me". A line without a comment gives npos there, and substr then keeps the whole line.
    return line.substr(0, line.find(' ', line.find(' ') + 1));
}

// Counts the times it is asked, and answers with `passphrase`.
struct CountingReader {
    std::string passphrase = kSshKeyPassphrase;
    int asked = 0;
    std::string lastPrompt;

    // The callback holds a pointer to this object, so the reader must stay in place and outlive
    // each identity built with it; the tests declare it first for that reason. The passphrase is
    // read when the callback runs, not when it is made.
    ssh::KeyPassphraseReader reader() {
        return [this](std::string_view prompt, SecureBuffer& out) {
            ++asked;
            lastPrompt = prompt;
            out = SecureBuffer::CopyOf(Bytes(passphrase));
            return true;
        };
    }
};

// The recipients are only borrowed for the call, so a temporary's get() in the argument list is
// good enough. A failed encryption is recorded with EXPECT because ASSERT cannot be used in a
// function that returns a value; the caller still gets whatever bytes the sink holds.
std::vector<unsigned char> EncryptTo(const std::vector<const Recipient*>& recipients,
                                     const std::vector<unsigned char>& plain, bool armored) {
    MemorySource source(plain);
    MemorySink sink;
    StreamOptions options;
    options.armored = armored;
    EXPECT_EQ(EncryptStream(source, sink, recipients, options).status, EngineStatus::Ok);
    return sink.bytes();
}

// Nothing is asserted here, so callers can test for failures as well as successes. The output is
// overwritten even when decryption fails, which lets a test check that no plaintext came out.
StreamResult DecryptWith(const std::vector<const Identity*>& identities,
                         const std::vector<unsigned char>& file,
                         std::vector<unsigned char>& plain) {
    MemorySource source(file);
    MemorySink sink;
    const StreamResult result = DecryptStream(source, sink, identities, StreamOptions{});
    plain = sink.bytes();
    return result;
}

class SshKeyFiles : public ::testing::Test {
  protected:
    // A skip in SetUp keeps the test body from running, so the bodies and the helpers below use
    // keys_ without a null check. The fixture does not delete the keys.
    void SetUp() override {
        std::string problem;
        keys_ = SshTestKeys::Get(problem);
        if (keys_ == nullptr) GTEST_SKIP() << problem;
    }

    // A parse failure is recorded but does not stop the test, and the result may then be null; a
    // caller that dereferences it should assert on it first.
    std::unique_ptr<Identity> identity(const std::string& name, CountingReader& reader) {
        std::unique_ptr<Identity> out;
        std::string why;
        EXPECT_EQ(ssh::ParseSshIdentityFile(keys_->privateText(name), reader.reader(), out, why),
                  EngineStatus::Ok)
            << name << ": " << why;
        return out;
    }

    std::unique_ptr<Recipient> recipient(const std::string& name) {
        std::string why;
        auto out = RecipientFromLine(keys_->publicLine(name), why);
        EXPECT_NE(out, nullptr) << name << ": " << why;
        return out;
    }

    SshTestKeys* keys_ = nullptr;
};

TEST_F(SshKeyFiles, EveryKindOpensFilesForItsPublicKey) {
    const std::vector<std::string> usable = {
        "ed25519", "ed25519-encrypted", "rsa2048",     "rsa3072",
        "rsa4096", "rsa2048-encrypted", "rsa2048-pem", "rsa2048-pkcs8"};
    // The age format seals its payload in chunks of 64 KiB, so 100000 bytes take two chunks and
    // the test goes past the single-chunk case.
    const auto plain = RandomBytes(100000);
    for (const std::string& name : usable) {
        SCOPED_TRACE(name);
        CountingReader reader;
        auto id = identity(name, reader);
        auto to = recipient(name);
        ASSERT_TRUE(id && to);
        // The identity's recipient is the .pub file's key.
        auto own = id->recipient();
        // Both texts are compared before anything is decrypted, so a protected key has to give its
        // recipient while still locked. The count at the end of the loop covers this step too.
        ASSERT_TRUE(own);
        EXPECT_EQ(own->text(), KeyFields(keys_->publicLine(name)));
        EXPECT_EQ(to->text(), KeyFields(keys_->publicLine(name)));
        for (bool armored : {false, true}) {
            const auto file = EncryptTo({to.get()}, plain, armored);
            std::vector<unsigned char> opened;
            ASSERT_EQ(DecryptWith({id.get()}, file, opened).status, EngineStatus::Ok);
            EXPECT_EQ(opened, plain);
        }
        const bool encrypted = name.find("encrypted") != std::string::npos;
        // The count is taken after both the binary and the armored file were opened. A protected
        // key must therefore have asked once for the two of them, and a plain key not at all.
        EXPECT_EQ(reader.asked, encrypted ? 1 : 0);
    }
}

TEST_F(SshKeyFiles, StanzasHaveTheShapeTheHeaderIsSizedBy) {
    // The loop variable is a std::string, not a pointer to a literal, so the comparison with
    // "ed25519" further down compares characters.
    for (const std::string name : {"ed25519", "rsa3072"}) {
        SCOPED_TRACE(name);
        auto to = recipient(name);
        ASSERT_TRUE(to);
        const auto fileKey = RandomBytes(kFileKeySize);
        Stanza stanza;
        // A real wrap is held against shape() in type, number of arguments and lengths. The
        // contents are not compared, since only the sizes matter for working out how long a header
        // will be.
        ASSERT_EQ(to->wrap(fileKey, stanza), EngineStatus::Ok);
        const Stanza shape = to->shape();
        EXPECT_EQ(stanza.type, shape.type);
        ASSERT_EQ(stanza.args.size(), shape.args.size());
        for (std::size_t i = 0; i < stanza.args.size(); ++i) {
            EXPECT_EQ(stanza.args[i].size(), shape.args[i].size());
        }
        EXPECT_EQ(stanza.body.size(), shape.body.size());
        // The tag is six characters of base64; RSA's body is the modulus' size.
        EXPECT_EQ(stanza.args[0].size(), 6u);
        // The Ed25519 body is the 16-byte file key plus a 16-byte Poly1305 tag, 32 in all, and its
        // second argument is the ephemeral share. RSA has no share, and 3072 / 8 gives its 384
        // bytes.
        if (name == "ed25519") {
            EXPECT_EQ(stanza.type, "ssh-ed25519");
            EXPECT_EQ(stanza.args.size(), 2u);
            EXPECT_EQ(stanza.body.size(), 32u);
        } else {
            EXPECT_EQ(stanza.type, "ssh-rsa");
            EXPECT_EQ(stanza.args.size(), 1u);
            EXPECT_EQ(stanza.body.size(), 384u);
        }
    }
}

TEST_F(SshKeyFiles, SeveralRecipientsOfMixedTypes) {
    auto ed = recipient("ed25519");
    auto rsa = recipient("rsa4096");
    std::unique_ptr<X25519Identity> x25519;
    ASSERT_EQ(X25519Identity::Generate(x25519), EngineStatus::Ok);
    const auto x = x25519->recipient();
    const auto plain = RandomBytes(5000);
    // The X25519 stanza sits between the two SSH ones, so the RSA identity has to pass over two
    // stanzas of other types before it reaches its own.
    const auto file = EncryptTo({ed.get(), x.get(), rsa.get()}, plain, false);
    CountingReader reader;
    for (const std::string name : {"ed25519", "rsa4096"}) {
        auto id = identity(name, reader);
        std::vector<unsigned char> opened;
        EXPECT_EQ(DecryptWith({id.get()}, file, opened).status, EngineStatus::Ok) << name;
        EXPECT_EQ(opened, plain);
    }
    // A key the file is not for: no stanza matches, whatever the type.
    auto other = identity("rsa2048", reader);
    std::vector<unsigned char> opened;
    // The file does hold an ssh-rsa stanza, but for the 4096-bit key. An identity of the same type
    // and another key must report that nothing matched, not a broken stanza or an unusable
    // identity.
    EXPECT_EQ(DecryptWith({other.get()}, file, opened).failure.reason,
              UnwrapReason::NoIdentityMatched);
}

TEST_F(SshKeyFiles, AProtectedKeyAsksOnlyForAFileOfItsOwn) {
    CountingReader reader;
    auto locked = identity("ed25519-encrypted", reader);
    auto plainKey = identity("ed25519", reader);
    const auto plain = RandomBytes(1000);
    std::vector<unsigned char> opened;

    const auto forOther = EncryptTo({recipient("ed25519").get()}, plain, false);
    // The locked key is offered first and the file's stanza has its type, so it must tell from the
    // public key alone that the stanza is not its own. Asking before that comparison would make
    // the count 1.
    EXPECT_EQ(DecryptWith({locked.get(), plainKey.get()}, forOther, opened).status,
              EngineStatus::Ok);
    EXPECT_EQ(reader.asked, 0);

    const auto forLocked = EncryptTo({recipient("ed25519-encrypted").get()}, plain, false);
    // The second round opens the same file with the same identity object, which must have kept the
    // unlocked key, since the count below stays at 1.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(DecryptWith({locked.get()}, forLocked, opened).status, EngineStatus::Ok);
        EXPECT_EQ(opened, plain);
    }
    EXPECT_EQ(reader.asked, 1);
    EXPECT_NE(reader.lastPrompt.find("ssh-ed25519 SHA256:"), std::string::npos);
}

TEST_F(SshKeyFiles, AWrongPassphraseIsAFinalFailureAskedOnce) {
    for (const std::string name : {"ed25519-encrypted", "rsa2048-encrypted"}) {
        SCOPED_TRACE(name);
        CountingReader reader;
        reader.passphrase = "not the passphrase";
        auto locked = identity(name, reader);
        const auto file = EncryptTo({recipient(name).get()}, RandomBytes(10), false);
        // The second attempt must give the same error from the remembered failure, without another
        // prompt. The status is BadIdentity and not a plain mismatch, because the stanza was for
        // this key and the key could not be used.
        for (int i = 0; i < 2; ++i) {
            std::vector<unsigned char> opened;
            const StreamResult r = DecryptWith({locked.get()}, file, opened);
            EXPECT_EQ(r.status, EngineStatus::BadIdentity);
            EXPECT_EQ(r.failure.reason, UnwrapReason::IdentityUnusable);
            EXPECT_NE(r.failure.describe().find("wrong passphrase"), std::string::npos)
                << r.failure.describe();
            EXPECT_TRUE(opened.empty());
        }
        EXPECT_EQ(reader.asked, 1);
    }
}

TEST_F(SshKeyFiles, AProtectedKeyWithNothingToAskGivesItsRecipientOnly) {
    std::unique_ptr<Identity> locked;
    std::string why;
    // The empty braces pass no passphrase reader. Parsing still succeeds because an OpenSSH key
    // file keeps its public key outside the encrypted part; the missing reader matters only once a
    // file for this key has to be opened.
    ASSERT_EQ(ssh::ParseSshIdentityFile(keys_->privateText("ed25519-encrypted"), {}, locked, why),
              EngineStatus::Ok);
    ASSERT_TRUE(locked->recipient());
    EXPECT_EQ(locked->recipient()->text(), KeyFields(keys_->publicLine("ed25519-encrypted")));
    const auto file = EncryptTo({locked->recipient().get()}, RandomBytes(10), false);
    std::vector<unsigned char> opened;
    const StreamResult r = DecryptWith({locked.get()}, file, opened);
    EXPECT_EQ(r.status, EngineStatus::BadIdentity);
    EXPECT_NE(r.failure.describe().find("nothing can ask for it"), std::string::npos);
}

TEST_F(SshKeyFiles, KeyFilesRefusedWithTheirReason) {
    struct Case {
        std::string label;
        std::string text;
        std::string reason;
    };
    std::string plainKey = keys_->privateText("ed25519");
    // A byte of the private part changed: the key no longer matches, or its
    // check words differ.
    std::string altered = plainKey;
    // Writing 'A', or 'B' where an 'A' already stood, makes sure the character really changes and
    // stays within the base64 alphabet, so the refusal does not come from an illegal character.
    altered[altered.size() / 2] = altered[altered.size() / 2] == 'A' ? 'B' : 'A';
    // The reasons are matched as substrings. The one for the altered key is kept broad because the
    // damage can surface through more than one check, while the file cut in half has lost its
    // closing marker line.
    const std::vector<Case> cases = {
        {"an RSA key of 1024 bits", keys_->privateText("rsa1024"), "1024 bits is refused"},
        {"an ECDSA key", keys_->privateText("ecdsa"), "ecdsa-sha2-nistp256 are not supported"},
        {"cut short", plainKey.substr(0, plainKey.size() / 2), "not an SSH private key file"},
        {"altered", altered, "private key"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Identity> out;
        std::string why;
        EXPECT_NE(ssh::ParseSshIdentityFile(c.text, {}, out, why), EngineStatus::Ok) << c.label;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.label << ": " << why;
    }
}

// Adds nothing to the fixture but a suite name of its own; the key loading and the skip are
// inherited.
class SshPublicKeyLines : public SshKeyFiles {};

TEST_F(SshPublicKeyLines, AcceptsTheFormsKeysAreWrittenIn) {
    const std::string key = KeyFields(keys_->publicLine("ed25519"));
    // Quoted options may hold spaces and escaped quotes, so the key cannot be found by splitting
    // at the first space. Whatever surrounds it, options, indentation, tab, comment or carriage
    // return, the parsed key must come back as the same two fields.
    const std::vector<std::string> accepted = {
        key,
        key + " user@host",
        key + " a comment with spaces",
        "  " + key + "\t comment \r",
        "no-pty " + key + " user@host",
        "command=\"echo a b\",no-port-forwarding " + key,
        "from=\"10.0.0.1\",command=\"say \\\"hi there\\\"\" " + key + " c",
    };
    for (const std::string& line : accepted) {
        ssh::PublicKey parsed;
        std::string why;
        EXPECT_EQ(ssh::ParseAuthorizedKey(line, parsed, why), ssh::KeyParse::Ok) << line << why;
        EXPECT_EQ(ssh::KeyText(parsed), key);
        EXPECT_EQ(ssh::AuthorizedKeyType(line), "ssh-ed25519");
    }
}

TEST_F(SshPublicKeyLines, RefusesWhatIsNotAKeyOfItsType) {
    const std::string key = KeyFields(keys_->publicLine("ed25519"));
    const std::string blob = key.substr(key.find(' ') + 1);
    // Eight characters are dropped, the length of "ssh-rsa " with its space, leaving the base64
    // alone.
    const std::string rsaBlob = KeyFields(keys_->publicLine("rsa2048")).substr(8);
    struct Case {
        std::string line;
        ssh::KeyParse expected;
    };
    // An Ed25519 blob is 4 + 11 + 4 + 32 = 51 bytes, or 68 base64 characters without padding.
    // Forty characters therefore decode cleanly to 30 bytes, and "AAAA" adds three zero bytes, so
    // both cases must be caught by the length checks and not by the base64 decoder.
    const std::vector<Case> cases = {
        {"", ssh::KeyParse::Malformed},
        {"ssh-ed25519", ssh::KeyParse::Malformed},
        {"ssh-rsa " + blob, ssh::KeyParse::Malformed},                    // the type word lies
        {"ssh-ed25519 " + rsaBlob, ssh::KeyParse::Malformed},             // the other way round
        {"ssh-ed25519 " + blob.substr(0, 40), ssh::KeyParse::Malformed},  // cut short
        {"ssh-ed25519 " + blob + "AAAA", ssh::KeyParse::Malformed},       // junk after the key
        {"ssh-ed25519 *" + blob.substr(1), ssh::KeyParse::Malformed},     // not base64
        {"command=\"unclosed " + key, ssh::KeyParse::Malformed},
        {"age1qqqq " + blob, ssh::KeyParse::Malformed},
        {keys_->publicLine("ecdsa"), ssh::KeyParse::Unsupported},
    };
    for (const Case& c : cases) {
        ssh::PublicKey parsed;
        std::string why;
        EXPECT_EQ(ssh::ParseAuthorizedKey(c.line, parsed, why), c.expected) << c.line;
        EXPECT_FALSE(why.empty());
        // These twenty characters encode the type name near the start of the blob, which is the
        // same for each Ed25519 key, so a message that repeated such a blob from its beginning
        // would be noticed.
        EXPECT_EQ(why.find(blob.substr(4, 20)), std::string::npos) << "the key is never quoted";
    }
}

TEST(SshRsaKeySize, HeldToTheAcceptedRange) {
    const std::vector<unsigned char> exponent = {0x01, 0x00, 0x01};
    struct Case {
        unsigned bits;
        ssh::KeyParse expected;
    };
    const Case cases[] = {{1024, ssh::KeyParse::Malformed},  {2047, ssh::KeyParse::Malformed},
                          {2048, ssh::KeyParse::Ok},         {16384, ssh::KeyParse::Ok},
                          {16385, ssh::KeyParse::Malformed}, {65536, ssh::KeyParse::Malformed}};
    for (const Case& c : cases) {
        // The size is rounded up to whole bytes and the top byte trimmed to the bits left over.
        // For 2047 bits that is 256 bytes with a top byte of 0x7f; for 16385 it is 2049 bytes with
        // a top byte of 0x01. The range is thus tested to the bit, one below and one above its
        // ends.
        std::vector<unsigned char> modulus((c.bits + 7) / 8, 0xff);
        if (c.bits % 8 != 0) modulus[0] = static_cast<unsigned char>((1u << (c.bits % 8)) - 1);
        modulus.back() |= 1;
        ssh::PublicKey key;
        std::string why;
        EXPECT_EQ(ssh::ParsePublicKeyBlob(ssh::RsaBlob(exponent, modulus), key, why), c.expected)
            << c.bits << " bits: " << why;
    }
    // An even modulus cannot be an RSA key (the fuzzer found one that
    // parsed and then failed to encrypt).
    std::vector<unsigned char> even(256, 0xfe);
    ssh::PublicKey key;
    std::string why;
    // 256 bytes of 0xfe make a modulus of exactly 2048 bits, a size accepted above, so its being
    // even is the only thing left to refuse.
    EXPECT_EQ(ssh::ParsePublicKeyBlob(ssh::RsaBlob(exponent, even), key, why),
              ssh::KeyParse::Malformed);
}

}  // namespace
}  // namespace tavrin::age
