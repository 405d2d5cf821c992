/*
 * Turns the text of an SSH private key file into an Identity, and describes the Ed25519 and RSA
 * key types to the rest of the engine in two KeyType tables. PEM keys and unprotected OpenSSH keys
 * are handed to their parsers at once. A protected OpenSSH key becomes an EncryptedSshIdentity,
 * which holds the parsed file and asks for the passphrase when unwrap first meets a stanza bearing
 * its tag. What that attempt gives, an opened identity or a refusal, is kept for later calls.
 */
#include "age/ssh_identity_file.h"

#include <sodium.h>

#include <mutex>

#include "age/age_ssh_ed25519.h"
#include "age/age_ssh_rsa.h"
#include "age/openssh_key_file.h"
#include "age/pem_private_key.h"
#include "age/ssh_authorized_key.h"

namespace tavrin::age::ssh {
namespace {

// ssh-keygen's name for a key: "SHA256:" and the blob's digest in base64.
std::string Fingerprint(const PublicKey& key) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, key.blob.data(), key.blob.size());
    return "SHA256:" + base64::Encode(digest, sizeof digest, base64::Padding::None);
}

// Null when no recipient can be made; the reason is dropped. Types other than Ed25519 are all
// tried as RSA.
std::unique_ptr<Recipient> RecipientOf(const PublicKey& key) {
    std::string why;
    if (key.type == kEd25519Type) {
        std::unique_ptr<SshEd25519Recipient> out;
        if (SshEd25519Recipient::FromKey(key, out, why) == EngineStatus::Ok) return out;
    } else {
        std::unique_ptr<SshRsaRecipient> out;
        if (SshRsaRecipient::FromKey(key, out, why) == EngineStatus::Ok) return out;
    }
    return nullptr;
}

// A passphrase-protected OpenSSH key, opened on first use.
class EncryptedSshIdentity : public Identity {
  public:
    // Members are initialised in the order they are declared, so `tag_` is computed from `file_`
    // after the move has filled it. Declaring `tag_` before `file_` would break this.
    EncryptedSshIdentity(OpenSshKeyFile file, KeyPassphraseReader reader)
        : file_(std::move(file)), tag_(KeyTag(file_.publicKey.blob)), reader_(std::move(reader)) {}

    std::unique_ptr<Recipient> recipient() const override { return RecipientOf(file_.publicKey); }

    EngineStatus unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                        UnwrapFailure& failure) const override {
        // Checked before anything is asked, so a file that holds no stanza for this key never
        // causes a passphrase prompt.
        if (!hasStanzaFor(stanzas)) {
            failure.reason = UnwrapReason::NoIdentityMatched;
            return EngineStatus::WrongPassphrase;
        }
        // Held through the prompt as well: threads that arrive together wait for one answer, then
        // find either `opened_` or `refusal_` set.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!opened_) {
            if (EngineStatus s = open(failure); s != EngineStatus::Ok) return s;
        }
        return opened_->unwrap(stanzas, fileKey, failure);
    }

  private:
    // Compares the type and the tag in the first argument; a stanza without arguments is passed
    // over before args[0] is read. A match doesn't prove that the stanza will open.
    bool hasStanzaFor(std::span<const Stanza> stanzas) const {
        for (const Stanza& stanza : stanzas) {
            if (stanza.type == file_.publicKey.type && !stanza.args.empty() &&
                stanza.args[0] == tag_) {
                return true;
            }
        }
        return false;
    }

    // Asks for the passphrase once; a refusal stays (the user is not asked
    // again for every file of a batch).
    EngineStatus open(UnwrapFailure& failure) const {
        // Set first so that each failure below carries it; success puts it back to None.
        failure.reason = UnwrapReason::IdentityUnusable;
        if (!refusal_.empty()) {
            failure.detail = refusal_;
            return EngineStatus::BadIdentity;
        }
        SecureBuffer passphrase;
        std::string why;
        const std::string prompt = file_.publicKey.type + " " + Fingerprint(file_.publicKey);
        if (!reader_) {
            why = "the SSH key " + prompt + " is passphrase-protected and nothing can ask for it";
        } else if (!reader_(prompt, passphrase)) {
            why = "no passphrase for the SSH key " + prompt;
        } else if (OpenOpenSshKey(file_, passphrase.bytes(), opened_, why) == OpenResult::Ok) {
            failure.reason = UnwrapReason::None;
            return EngineStatus::Ok;
        }
        // A passphrase that fails to open the key ends here too, so it is as final as a declined
        // prompt. A nonempty `refusal_` is what stops the next prompt, so a new failure branch
        // must set `why`.
        refusal_ = why;
        failure.detail = why;
        return EngineStatus::BadIdentity;
    }

    OpenSshKeyFile file_;
    std::string tag_;
    KeyPassphraseReader reader_;
    // Guards `opened_` and `refusal_`, which the const unwrap fills in; hence mutable.
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Identity> opened_;
    mutable std::string refusal_;
};

}  // namespace

bool IsSshIdentityFile(std::string_view text) {
    return IsOpenSshKeyFile(text) || IsPemPrivateKey(text);
}

// A file that doesn't parse gives false, even if it was meant to hold an Ed25519 key.
bool IsSshEd25519KeyFile(std::string_view text) {
    OpenSshKeyFile file;
    std::string why;
    return IsOpenSshKeyFile(text) && ParseOpenSshKeyFile(text, file, why) == EngineStatus::Ok &&
           file.publicKey.type == kEd25519Type;
}

EngineStatus ParseSshIdentityFile(std::string_view text, const KeyPassphraseReader& reader,
                                  std::unique_ptr<Identity>& out, std::string& why) {
    if (IsPemPrivateKey(text)) return ParsePemPrivateKey(text, out, why);
    OpenSshKeyFile file;
    if (EngineStatus s = ParseOpenSshKeyFile(text, file, why); s != EngineStatus::Ok) return s;
    if (file.encrypted()) {
        // Only the public part can be checked before the passphrase: it must
        // make a recipient (an Ed25519 key a valid point).
        if (RecipientOf(file.publicKey) == nullptr) {
            why = "the SSH key file's public key is not a usable key";
            return EngineStatus::BadArgument;
        }
        // The identity keeps its own copy of `reader`, since it is called long after this function
        // returns.
        out = std::make_unique<EncryptedSshIdentity>(std::move(file), reader);
        return EngineStatus::Ok;
    }
    // An unprotected key is opened with an empty passphrase.
    return OpenOpenSshKey(file, {}, out, why) == OpenResult::Ok ? EngineStatus::Ok
                                                                : EngineStatus::BadArgument;
}

// `out` grows by one identity on success and is untouched on failure.
EngineStatus ParseSshIdentityFileInto(std::string_view text, const PassphraseReader& ask,
                                      IdentityList& out, std::string& why) {
    std::unique_ptr<Identity> identity;
    if (EngineStatus s = ParseSshIdentityFile(text, ask, identity, why); s != EngineStatus::Ok) {
        return s;
    }
    out.push_back(std::move(identity));
    return EngineStatus::Ok;
}

}  // namespace tavrin::age::ssh

namespace tavrin::age {

const KeyType kSshEd25519KeyType = {
    .name = ssh::kEd25519Type,
    .isRecipient =
        [](std::string_view text) { return ssh::AuthorizedKeyType(text) == ssh::kEd25519Type; },
    .parseRecipient = ParseAs<SshEd25519Recipient, Recipient>,
    .isIdentityFile = [](std::string_view text) { return ssh::IsSshEd25519KeyFile(text); },
    .parseIdentityFile = ssh::ParseSshIdentityFileInto,
};

const KeyType kSshRsaKeyType = {
    .name = ssh::kRsaType,
    .isRecipient =
        [](std::string_view text) { return ssh::AuthorizedKeyType(text) == ssh::kRsaType; },
    .parseRecipient = ParseAs<SshRsaRecipient, Recipient>,
    .isIdentityFile =
        [](std::string_view text) {
            // Takes every SSH key file the Ed25519 entry declines, including PEM files and OpenSSH
            // files that don't parse. Those still reach ParseSshIdentityFileInto, which can then
            // say what is wrong with them.
            return ssh::IsSshIdentityFile(text) && !ssh::IsSshEd25519KeyFile(text);
        },
    .parseIdentityFile = ssh::ParseSshIdentityFileInto,
};

}  // namespace tavrin::age
