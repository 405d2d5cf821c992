// SSH keys through the public interface: public key lines as recipients and
// their texts, a private key file's recipient (age -e -i), the caller's
// passphrase function asked once and only for a file of its key, and a keys
// listing whose unsupported lines are skipped and named.
#include "../age/ssh_test_keys.h"
#include "library_test_support.h"

namespace tavrin::library_test {
namespace {

using tavrin::age::testing::kSshKeyPassphrase;
using tavrin::age::testing::SshTestKeys;

// "TYPE BASE64" of a .pub line, without its comment.
std::string KeyFields(const std::string& line) {
    // The inner find gives the space after the type, the outer one the space after the base64. For
    // "ssh-rsa AAAA me" these are at 7 and 12, leaving "ssh-rsa AAAA". Without a comment the outer
    // find gives npos and substr keeps the whole line.
    return line.substr(0, line.find(' ', line.find(' ') + 1));
}

// The caller's passphrase function: counts its calls, keeps the prompt.
struct Asked {
    std::string answer = kSshKeyPassphrase;
    bool refuse = false;
    int calls = 0;
    std::string prompt;

    // Static, so that it can be passed as a plain function pointer; the object arrives through
    // context and must outlive the identities' use of it. Returns 0 for an answer and nonzero for
    // none.
    static int Reader(void* context, const char* prompt, char* buffer, std::size_t capacity,
                      std::size_t* length) {
        auto& self = *static_cast<Asked*>(context);
        ++self.calls;
        self.prompt = prompt;
        // Checked before the copy, so an answer longer than the buffer is refused rather than cut.
        // The call and its prompt are already recorded, so a refusal counts as well.
        if (self.refuse || self.answer.size() > capacity) return 1;
        // No terminating zero is written: the answer's end is known from length alone.
        std::memcpy(buffer, self.answer.data(), self.answer.size());
        *length = self.answer.size();
        return 0;
    }
};

class SshKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string problem;
        keys_ = SshTestKeys::Get(problem);
        // A skip in SetUp keeps the test body from running, so the tests can use keys_ without a
        // null check.
        if (keys_ == nullptr) GTEST_SKIP() << problem;
    }

    // Encrypts to the named key's public line alone, so only that key's private half opens the
    // result. It returns a value, which rules out ASSERT; a failure is recorded and the test goes
    // on with whatever was sealed.
    Bytes sealedFor(const std::string& name, const Bytes& plain) {
        age::Recipients to;
        EXPECT_EQ(to.add(keys_->publicLine(name)), EngineStatus::Ok) << age::LastError();
        Bytes sealed;
        EXPECT_EQ(age::EncryptMemory(to, age::Format::Armored, plain, sealed), EngineStatus::Ok)
            << age::LastError();
        return sealed;
    }

    // Borrowed from SshTestKeys::Get; the fixture does not free it.
    SshTestKeys* keys_ = nullptr;
};

TEST_F(SshKeys, APublicKeyLineIsARecipientWithoutItsComment) {
    age::Recipients to;
    const std::string line = keys_->publicLine("rsa2048");
    // The line starts with an option, as in an authorized_keys file. The recipient's text must
    // drop it along with the comment.
    ASSERT_EQ(to.add("no-pty " + line), EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(to.text(0), KeyFields(line));
}

TEST_F(SshKeys, TheCallersFunctionIsAskedOnceAndOnlyForItsKey) {
    // Declared before ids, so it is destroyed after the identities that hold its address.
    Asked asked;
    age::Identities ids;
    ASSERT_EQ(ids.setPassphraseReader(Asked::Reader, &asked), EngineStatus::Ok);
    // The protected key goes in first, ahead of the one that opens the first file. The zero calls
    // expected below thus cover both adding it and passing it over.
    ASSERT_EQ(ids.add(keys_->privateText("ed25519-encrypted")), EngineStatus::Ok)
        << age::LastError();
    ASSERT_EQ(ids.add(keys_->privateText("ed25519")), EngineStatus::Ok) << age::LastError();
    const Bytes plain = Pattern(kChunk + 1);
    Bytes back;
    ASSERT_EQ(age::DecryptMemory(ids, sealedFor("ed25519", plain), back), EngineStatus::Ok);
    EXPECT_EQ(asked.calls, 0);
    // The second round must open its file without asking again, so the count stays at 1 after two
    // decryptions.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(age::DecryptMemory(ids, sealedFor("ed25519-encrypted", plain), back),
                  EngineStatus::Ok)
            << age::LastError();
        EXPECT_TRUE(back == plain);
    }
    EXPECT_EQ(asked.calls, 1);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(asked.prompt.rfind("ssh-ed25519 SHA256:", 0), 0u) << asked.prompt;
}

TEST_F(SshKeys, NoPassphraseFromTheCallerIsABadIdentity) {
    Asked asked;
    asked.refuse = true;
    age::Identities ids;
    ASSERT_EQ(ids.setPassphraseReader(Asked::Reader, &asked), EngineStatus::Ok);
    // Adding succeeds although the function will refuse, because the passphrase is first needed
    // when a file for this key is decrypted.
    ASSERT_EQ(ids.add(keys_->privateText("rsa2048-encrypted")), EngineStatus::Ok);
    Bytes back;
    // The file is sealed to this very key, so the refusal is reported as BadIdentity and not as
    // NoIdentityMatched.
    EXPECT_EQ(age::DecryptMemory(ids, sealedFor("rsa2048-encrypted", Pattern(10)), back),
              EngineStatus::BadIdentity);
    EXPECT_NE(age::LastError().find("no passphrase for the SSH key ssh-rsa SHA256:"),
              std::string::npos)
        << age::LastError();
}

TEST_F(SshKeys, AProtectedKeyFileGivesItsRecipientWithoutAPassphrase) {
    age::Identities ids;  // no passphrase function at all
    ASSERT_EQ(ids.add(keys_->privateText("ed25519-encrypted")), EngineStatus::Ok);
    age::Recipients to;
    ASSERT_EQ(to.addIdentities(ids), EngineStatus::Ok) << age::LastError();
    const std::string line = keys_->publicLine("ed25519-encrypted");
    EXPECT_EQ(to.text(0), KeyFields(line));
}

TEST_F(SshKeys, AKeysListingSkipsTheTypesAgeCannotEncryptToAndSaysSo) {
    const std::string listing = keys_->publicLine("ecdsa") + "\n" + keys_->publicLine("ed25519") +
                                "\n" + keys_->publicLine("rsa3072") + "\n";
    age::Recipients to;
    ASSERT_EQ(to.addFile(listing), EngineStatus::Ok) << age::LastError();
    EXPECT_EQ(to.count(), 2u);
    // The call returned Ok, yet the last error holds a sentence: here it carries a notice, not a
    // failure.
    EXPECT_NE(age::LastError().find("skipped line 1: SSH keys of type ecdsa-sha2-nistp256"),
              std::string::npos)
        << age::LastError();
    // A listing without such lines leaves no sentence.
    age::Recipients plainListing;
    ASSERT_EQ(plainListing.addFile(keys_->publicLine("ed25519")), EngineStatus::Ok);
    // The notice left by the listing above must be gone after this successful call.
    EXPECT_EQ(age::LastError(), "");
}

}  // namespace
}  // namespace tavrin::library_test
