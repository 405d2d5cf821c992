/*
 * Seals an age file key to an SSH Ed25519 key, and opens it again, through two chained X25519
 * multiplications. FromKey and FromSeed do the work that depends on the key alone (curve
 * conversion, tag, tweak), which leaves wrap and unwrap only the part that differs per stanza.
 * Both meet in WrapKey: wrap hands it ephemeral secret times recipient key, unwrap hands it curve
 * secret times share, and the two products are equal. The factories and wrap assign `out` as their
 * last step, so a failed call leaves it as it was.
 */
#include "age/age_ssh_ed25519.h"

#include <sodium.h>

#include <cstring>

#include "age/sealed_file_key.h"
#include "age/ssh_authorized_key.h"

namespace tavrin::age {
namespace {

// The input key is empty and the blob is the salt, so the tweak is public: whoever has the SSH
// public key can compute it. Recipient and identity must feed in byte-identical blobs, or their
// wrapping keys differ.
X25519Key Tweak(std::span<const unsigned char> blob) {
    X25519Key tweak;
    HkdfSha256({}, blob, kSshEd25519Label, tweak);
    return tweak;
}

// The key sealing the file key, from the first X25519 product (ephemeral
// with key, or secret with share). false for a low-order point.
bool WrapKey(std::span<const unsigned char> product, const X25519Key& tweak, const X25519Key& share,
             const X25519Key& curveKey, SecureBuffer& wrapKey) {
    SecureBuffer shared(kX25519KeySize);
    // crypto_scalarmult reports failure when the result is all zeros, which is how a low-order
    // point shows itself. wrapKey has not been touched at that point.
    if (crypto_scalarmult(shared.data(), tweak.data(), product.data()) != 0) return false;
    // Share first, then the recipient's curve key: 32 + 32 = 64 bytes. The order is part of the
    // format, and wrap and unwrap agree only because both pass the recipient's key, not their own
    // half, as curveKey.
    unsigned char salt[2 * kX25519KeySize];
    std::memcpy(salt, share.data(), kX25519KeySize);
    std::memcpy(salt + kX25519KeySize, curveKey.data(), kX25519KeySize);
    wrapKey = SecureBuffer(kFileKeyWrapKeySize);
    HkdfSha256(shared.bytes(), salt, kSshEd25519Label, wrapKey.bytes());
    return true;
}

// A stanza's share: its second argument, after the tag.
bool ParseShare(const Stanza& stanza, X25519Key& share) {
    // The count is tested first, so args[1] is never read from a stanza that has only a tag.
    return stanza.args.size() == 2 && DecodeShare(stanza.args[1], share);
}

}  // namespace

EngineStatus SshEd25519Recipient::FromKey(const ssh::PublicKey& key,
                                          std::unique_ptr<SshEd25519Recipient>& out,
                                          std::string& why) {
    if (key.type != ssh::kEd25519Type) return EngineStatus::BadArgument;
    if (!StartSodium()) return EngineStatus::Internal;
    std::unique_ptr<SshEd25519Recipient> recipient(new SshEd25519Recipient());
    // libsodium also refuses points of small order here, not just encodings that are off the
    // curve.
    if (crypto_sign_ed25519_pk_to_curve25519(recipient->curveKey_.data(), key.ed25519.data()) !=
        0) {
        why = "the ssh-ed25519 key is not a valid Ed25519 point";
        return EngineStatus::BadArgument;
    }
    recipient->key_ = key;
    recipient->tag_ = ssh::KeyTag(key.blob);
    recipient->tweak_ = Tweak(key.blob);
    out = std::move(recipient);
    return EngineStatus::Ok;
}

EngineStatus SshEd25519Recipient::Parse(std::string_view text,
                                        std::unique_ptr<SshEd25519Recipient>& out,
                                        std::string& why) {
    ssh::PublicKey key;
    if (ssh::ParseAuthorizedKey(text, key, why) != ssh::KeyParse::Ok)
        return EngineStatus::BadArgument;
    // ParseAuthorizedKey accepts other key types too. Testing the type here gives the caller a
    // reason, which FromKey's own type test does not fill in.
    if (key.type != ssh::kEd25519Type) {
        why = "not an ssh-ed25519 key";
        return EngineStatus::BadArgument;
    }
    return FromKey(key, out, why);
}

std::string SshEd25519Recipient::text() const {
    return ssh::KeyText(key_);
}

EngineStatus SshEd25519Recipient::wrap(std::span<const unsigned char> fileKey, Stanza& out) const {
    if (fileKey.size() != kFileKeySize) return EngineStatus::BadArgument;
    if (!StartSodium()) return EngineStatus::Internal;
    SecureBuffer ephemeral(kX25519KeySize), product(kX25519KeySize);
    // A fresh ephemeral secret for each call gives each stanza its own wrapping key. The sealing
    // relies on that, since its nonce is fixed at zero.
    randombytes_buf(ephemeral.data(), ephemeral.size());
    X25519Key share;
    crypto_scalarmult_base(share.data(), ephemeral.data());
    SecureBuffer wrapKey;
    if (crypto_scalarmult(product.data(), ephemeral.data(), curveKey_.data()) != 0 ||
        !WrapKey(product.bytes(), tweak_, share, curveKey_, wrapKey)) {
        return EngineStatus::BadArgument;  // a low-order key: no one could open it
    }
    Stanza stanza;
    stanza.type = ssh::kEd25519Type;
    // unwrap reads these by position: args[0] is compared with its tag, args[1] is decoded as the
    // share.
    stanza.args = {tag_, EncodeShare(share)};
    stanza.body = SealFileKey(wrapKey.bytes(), fileKey);
    out = std::move(stanza);
    return EngineStatus::Ok;
}

// A stanza with the type, tag and lengths that wrap would give, made without any cryptography. The
// tag is the real one; share and body are filler.
Stanza SshEd25519Recipient::shape() const {
    Stanza stanza;
    stanza.type = ssh::kEd25519Type;
    stanza.args = {tag_, std::string(kShareTextSize, 'A')};
    stanza.body.assign(kSealedFileKeySize, 0);
    return stanza;
}

EngineStatus SshEd25519Identity::FromSeed(std::span<const unsigned char> seed,
                                          std::unique_ptr<SshEd25519Identity>& out) {
    if (seed.size() != crypto_sign_ed25519_SEEDBYTES) return EngineStatus::BadArgument;
    if (!StartSodium()) return EngineStatus::Internal;
    std::unique_ptr<SshEd25519Identity> identity(new SshEd25519Identity());
    // libsodium's signing key is the seed followed by the public key, so it is as sensitive as the
    // seed. It stays in this local buffer, and the identity keeps just the curve secret derived
    // from it.
    SecureBuffer signingKey(crypto_sign_ed25519_SECRETKEYBYTES);
    crypto_sign_ed25519_seed_keypair(identity->publicKey_.data(), signingKey.data(), seed.data());
    identity->curveSecret_ = SecureBuffer(kX25519KeySize);
    crypto_sign_ed25519_sk_to_curve25519(identity->curveSecret_.data(), signingKey.data());
    if (crypto_sign_ed25519_pk_to_curve25519(identity->curveKey_.data(),
                                             identity->publicKey_.data()) != 0) {
        return EngineStatus::BadArgument;
    }
    // Rebuilt from the public key so that tag and tweak come out the same as those FromKey takes
    // from the parsed key's blob.
    const auto blob = ssh::Ed25519Blob(identity->publicKey_);
    identity->tag_ = ssh::KeyTag(blob);
    identity->tweak_ = Tweak(blob);
    out = std::move(identity);
    return EngineStatus::Ok;
}

std::unique_ptr<Recipient> SshEd25519Identity::recipient() const {
    ssh::PublicKey key;
    key.type = ssh::kEd25519Type;
    key.ed25519 = publicKey_;
    key.blob = ssh::Ed25519Blob(publicKey_);
    std::unique_ptr<SshEd25519Recipient> out;
    std::string why;
    if (SshEd25519Recipient::FromKey(key, out, why) != EngineStatus::Ok) return nullptr;
    return out;
}

// Tries the stanzas in order. Those of another type or tag are skipped, while one that carries our
// tag but is misshapen ends the search and condemns the whole file.
EngineStatus SshEd25519Identity::unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                        UnwrapFailure& failure) const {
    for (const Stanza& stanza : stanzas) {
        if (stanza.type != ssh::kEd25519Type) continue;
        if (stanza.args.empty() || stanza.args[0] != tag_) continue;
        X25519Key share;
        if (!ParseShare(stanza, share) || stanza.body.size() != kSealedFileKeySize) {
            failure.reason = UnwrapReason::Malformed;
            return EngineStatus::NotAgeFile;
        }
        SecureBuffer product(kX25519KeySize), wrapKey;
        if (crypto_scalarmult(product.data(), curveSecret_.data(), share.data()) != 0 ||
            !WrapKey(product.bytes(), tweak_, share, curveKey_, wrapKey)) {
            failure.reason = UnwrapReason::Malformed;
            return EngineStatus::NotAgeFile;
        }
        const EngineStatus opened = OpenFileKey(wrapKey.bytes(), stanza.body, fileKey);
        // WrongPassphrase means this stanza did not open under our key, so a later one with the
        // same tag still gets its turn. Success and every other error end the loop.
        if (opened != EngineStatus::WrongPassphrase) return opened;
    }
    // Also the outcome for an empty list of stanzas.
    failure.reason = UnwrapReason::NoIdentityMatched;
    return EngineStatus::WrongPassphrase;
}

}  // namespace tavrin::age
