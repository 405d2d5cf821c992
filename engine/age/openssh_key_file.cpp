#include "age/openssh_key_file.h"

#include <sodium.h>

#include <cstring>

#include "age/age_ssh_ed25519.h"
#include "age/age_ssh_rsa.h"
#include "age/bcrypt_pbkdf.h"
#include "age/ssh_wire.h"
#include "crypto/libcrypto.h"

namespace tavrin::age::ssh {
namespace {

constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
// Key files are a few kilobytes; a 16384-bit RSA key stays far below this.
constexpr std::size_t kMaxFileText = 64 * 1024;
constexpr std::size_t kPlainBlockSize = 8;

using crypto::LibcryptoFunctions;

struct Cipher {
    std::string_view name;
    const EVP_CIPHER* (*LibcryptoFunctions::*make)();
    std::size_t keySize;
};
constexpr std::size_t kAesBlock = 16;
constexpr Cipher kCiphers[] = {
    {"aes256-ctr", &LibcryptoFunctions::EVP_aes_256_ctr, 32},
    {"aes192-ctr", &LibcryptoFunctions::EVP_aes_192_ctr, 24},
    {"aes128-ctr", &LibcryptoFunctions::EVP_aes_128_ctr, 16},
    {"aes256-cbc", &LibcryptoFunctions::EVP_aes_256_cbc, 32},
    {"aes192-cbc", &LibcryptoFunctions::EVP_aes_192_cbc, 24},
    {"aes128-cbc", &LibcryptoFunctions::EVP_aes_128_cbc, 16},
};

const Cipher* FindCipher(std::string_view name) {
    for (const Cipher& cipher : kCiphers) {
        if (cipher.name == name) return &cipher;
    }
    return nullptr;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const {
        crypto::LoadedLibcrypto().EVP_CIPHER_CTX_free(ctx);
    }
};

// The base64 between the armor lines, decoded into guarded memory (it is
// the private key itself in a plain file).
bool DecodeArmor(std::string_view text, SecureBuffer& out) {
    if (text.size() > kMaxFileText || !text.starts_with(kOpenSshKeyBegin)) return false;
    text.remove_prefix(kOpenSshKeyBegin.size());
    const std::size_t end = text.find(kOpenSshKeyEnd);
    if (end == std::string_view::npos) return false;
    const std::string_view after = text.substr(end + kOpenSshKeyEnd.size());
    if (after.find_first_not_of("\r\n") != std::string_view::npos) return false;
    text = text.substr(0, end);
    SecureBuffer joined(text.size() + 1);
    std::size_t length = 0;
    for (char c : text) {
        if (c != '\n' && c != '\r') joined.data()[length++] = static_cast<unsigned char>(c);
    }
    SecureBuffer decoded(base64::DecodedMaxSize(length));
    const auto n = base64::Decode({reinterpret_cast<const char*>(joined.data()), length},
                                  decoded.data(), base64::Padding::Required);
    if (!n || *n == 0) return false;
    out = SecureBuffer::CopyOf(decoded.bytes().first(*n));
    return true;
}

bool ParseKdf(std::string_view cipher, std::string_view kdf, std::span<const unsigned char> options,
              OpenSshKeyFile& out, std::string& why) {
    if (cipher == "none") {
        if (kdf == "none" && options.empty()) return true;
        why = "the key file has a key derivation but no cipher";
        return false;
    }
    if (FindCipher(cipher) == nullptr) {
        why = "the key file's cipher " + std::string(cipher) + " is not supported (aes256-ctr is)";
        return false;
    }
    WireReader fields(options);
    std::span<const unsigned char> salt;
    std::uint32_t rounds = 0;
    if (kdf != "bcrypt" || !fields.string(salt) || !fields.uint32(rounds) || !fields.atEnd() ||
        salt.empty()) {
        why = "the key file's key derivation is not bcrypt with a salt and rounds";
        return false;
    }
    if (rounds < 1 || rounds > kMaxBcryptRounds) {
        why = "the key file asks for " + std::to_string(rounds) + " bcrypt rounds (1 to " +
              std::to_string(kMaxBcryptRounds) + " are accepted)";
        return false;
    }
    out.salt.assign(salt.begin(), salt.end());
    out.rounds = rounds;
    return true;
}

// The private part in the clear, in guarded memory.
bool Decrypt(const OpenSshKeyFile& file, std::span<const unsigned char> passphrase,
             SecureBuffer& plain) {
    const Cipher* cipher = FindCipher(file.cipher);
    const LibcryptoFunctions* lc = crypto::Libcrypto();
    if (cipher == nullptr || lc == nullptr) return false;
    const std::size_t ivSize = kAesBlock;
    SecureBuffer keyAndIv(cipher->keySize + ivSize);
    if (!BcryptPbkdf(passphrase, file.salt, file.rounds, keyAndIv.bytes())) return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(lc->EVP_CIPHER_CTX_new());
    plain = SecureBuffer(file.privatePart.size());
    int length = 0, last = 0;
    return ctx &&
           lc->EVP_DecryptInit_ex(ctx.get(), (lc->*cipher->make)(), nullptr, keyAndIv.data(),
                                  keyAndIv.data() + cipher->keySize) == 1 &&
           lc->EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           lc->EVP_DecryptUpdate(ctx.get(), plain.data(), &length, file.privatePart.data(),
                                 static_cast<int>(file.privatePart.size())) == 1 &&
           lc->EVP_DecryptFinal_ex(ctx.get(), plain.data() + length, &last) == 1 &&
           static_cast<std::size_t>(length + last) == plain.size();
}

OpenResult ReadEd25519(WireReader& fields, const PublicKey& expected,
                       std::unique_ptr<Identity>& out, std::string& why) {
    std::span<const unsigned char> publicKey, secret;
    if (!fields.string(publicKey) || !fields.string(secret) ||
        publicKey.size() != kEd25519KeySize || secret.size() != 2 * kEd25519KeySize ||
        std::memcmp(publicKey.data(), expected.ed25519.data(), kEd25519KeySize) != 0 ||
        std::memcmp(secret.data() + kEd25519KeySize, publicKey.data(), kEd25519KeySize) != 0) {
        why = "the ssh-ed25519 private key is malformed";
        return OpenResult::Malformed;
    }
    std::unique_ptr<SshEd25519Identity> identity;
    if (SshEd25519Identity::FromSeed(secret.first(kEd25519KeySize), identity) != EngineStatus::Ok ||
        std::memcmp(identity->publicKey().data(), expected.ed25519.data(), kEd25519KeySize) != 0) {
        why = "the ssh-ed25519 private key does not match its public key";
        return OpenResult::Malformed;
    }
    out = std::move(identity);
    return OpenResult::Ok;
}

OpenResult ReadRsa(WireReader& fields, const PublicKey& expected, std::unique_ptr<Identity>& out,
                   std::string& why) {
    RsaPrivateParts parts;
    if (!fields.unsignedMpint(parts.modulus) || !fields.unsignedMpint(parts.publicExponent) ||
        !fields.unsignedMpint(parts.privateExponent) || !fields.unsignedMpint(parts.coefficient) ||
        !fields.unsignedMpint(parts.prime1) || !fields.unsignedMpint(parts.prime2) ||
        RsaBlob(parts.publicExponent, parts.modulus) != expected.blob) {
        why = "the ssh-rsa private key is malformed or does not match its public key";
        return OpenResult::Malformed;
    }
    std::unique_ptr<SshRsaIdentity> identity;
    if (SshRsaIdentity::FromParts(parts, identity, why) != EngineStatus::Ok) {
        return OpenResult::Malformed;
    }
    out = std::move(identity);
    return OpenResult::Ok;
}

// After the key and its comment: 1, 2, 3... up to the end.
bool PaddingIsRight(std::span<const unsigned char> padding) {
    for (std::size_t i = 0; i < padding.size(); ++i) {
        if (padding[i] != static_cast<unsigned char>(i + 1)) return false;
    }
    return true;
}

}  // namespace

bool IsOpenSshKeyFile(std::string_view text) {
    return text.starts_with(kOpenSshKeyBegin);
}

EngineStatus ParseOpenSshKeyFile(std::string_view text, OpenSshKeyFile& out, std::string& why) {
    SecureBuffer binary;
    if (!DecodeArmor(text, binary) || binary.size() < kMagic.size() ||
        std::memcmp(binary.data(), kMagic.data(), kMagic.size()) != 0) {
        why = "not an SSH private key file in OpenSSH's format";
        return EngineStatus::BadArgument;
    }
    WireReader fields(binary.bytes().subspan(kMagic.size()));
    std::string_view cipher, kdf;
    std::span<const unsigned char> kdfOptions, publicBlob, privatePart;
    std::uint32_t keys = 0;
    if (!fields.text(cipher) || !fields.text(kdf) || !fields.string(kdfOptions) ||
        !fields.uint32(keys)) {
        why = "the OpenSSH private key file is malformed";
        return EngineStatus::BadArgument;
    }
    if (keys != 1) {
        why = "the OpenSSH private key file holds " + std::to_string(keys) + " keys (one is read)";
        return EngineStatus::BadArgument;
    }
    if (!fields.string(publicBlob) || !fields.string(privatePart) || !fields.atEnd()) {
        why = "the OpenSSH private key file is malformed";
        return EngineStatus::BadArgument;
    }
    OpenSshKeyFile file;
    file.cipher = cipher;
    if (!ParseKdf(cipher, kdf, kdfOptions, file, why)) return EngineStatus::BadArgument;
    const std::size_t block = file.encrypted() ? kAesBlock : kPlainBlockSize;
    if (privatePart.empty() || privatePart.size() % block != 0) {
        why = "the OpenSSH private key file's private part is malformed";
        return EngineStatus::BadArgument;
    }
    if (ParsePublicKeyBlob(publicBlob, file.publicKey, why) != KeyParse::Ok) {
        return EngineStatus::BadArgument;
    }
    file.privatePart = SecureBuffer::CopyOf(privatePart);
    out = std::move(file);
    return EngineStatus::Ok;
}

OpenResult OpenOpenSshKey(const OpenSshKeyFile& file, std::span<const unsigned char> passphrase,
                          std::unique_ptr<Identity>& out, std::string& why) {
    SecureBuffer decrypted;
    if (file.encrypted() && !Decrypt(file, passphrase, decrypted)) {
        why = "the OpenSSH private key could not be decrypted";
        return OpenResult::Malformed;
    }
    const SecureBuffer& plain = file.encrypted() ? decrypted : file.privatePart;
    WireReader fields(plain.bytes());
    std::uint32_t check1 = 0, check2 = 0;
    std::string_view type, comment;
    if (!fields.uint32(check1) || !fields.uint32(check2) || check1 != check2) {
        why = file.encrypted() ? "wrong passphrase for the SSH key"
                               : "the OpenSSH private key is corrupted";
        return file.encrypted() ? OpenResult::WrongPassphrase : OpenResult::Malformed;
    }
    if (!fields.text(type) || type != file.publicKey.type) {
        why = "the OpenSSH private key's type does not match its public key";
        return OpenResult::Malformed;
    }
    std::unique_ptr<Identity> identity;
    const OpenResult read = type == kEd25519Type
                                ? ReadEd25519(fields, file.publicKey, identity, why)
                                : ReadRsa(fields, file.publicKey, identity, why);
    if (read != OpenResult::Ok) return read;
    if (!fields.text(comment) || !PaddingIsRight(fields.rest())) {
        why = "the OpenSSH private key's end is malformed";
        return OpenResult::Malformed;
    }
    out = std::move(identity);
    return OpenResult::Ok;
}

}  // namespace tavrin::age::ssh
