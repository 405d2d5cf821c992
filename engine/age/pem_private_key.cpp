#include "age/pem_private_key.h"

#include "age/age_ssh_ed25519.h"
#include "age/age_ssh_rsa.h"
#include "crypto/libcrypto.h"
#include "ground/secure_buffer.h"

namespace tavrin::age::ssh {
namespace {

constexpr std::string_view kPkcs1Begin = "-----BEGIN RSA PRIVATE KEY-----";
constexpr std::string_view kPkcs8Begin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kEncryptedPkcs8Begin = "-----BEGIN ENCRYPTED PRIVATE KEY-----";
constexpr std::size_t kMaxPemText = 64 * 1024;

struct BioFree {
    void operator()(BIO* bio) const { crypto::LoadedLibcrypto().BIO_free(bio); }
};

// OpenSSL asks this for the passphrase of an encrypted file: there is none.
int NoPassphrase(char*, int, int, void*) {
    return -1;
}

EngineStatus Ed25519FromPkey(EVP_PKEY* key, std::unique_ptr<Identity>& out, std::string& why) {
    SecureBuffer seed(32);
    std::size_t length = seed.size();
    std::unique_ptr<SshEd25519Identity> identity;
    if (crypto::LoadedLibcrypto().EVP_PKEY_get_raw_private_key(key, seed.data(), &length) != 1 ||
        length != seed.size() ||
        SshEd25519Identity::FromSeed(seed.bytes(), identity) != EngineStatus::Ok) {
        why = "the Ed25519 private key is malformed";
        return EngineStatus::BadArgument;
    }
    out = std::move(identity);
    return EngineStatus::Ok;
}

}  // namespace

bool IsPemPrivateKey(std::string_view text) {
    return text.starts_with(kPkcs1Begin) || text.starts_with(kPkcs8Begin) ||
           text.starts_with(kEncryptedPkcs8Begin);
}

EngineStatus ParsePemPrivateKey(std::string_view text, std::unique_ptr<Identity>& out,
                                std::string& why) {
    if (text.starts_with(kEncryptedPkcs8Begin) ||
        text.find("ENCRYPTED") != std::string_view::npos) {
        why =
            "passphrase-protected PEM keys are not supported: convert the key to OpenSSH's "
            "format (ssh-keygen -p -f FILE)";
        return EngineStatus::BadArgument;
    }
    if (text.size() > kMaxPemText) {
        why = "the PEM private key file is too long";
        return EngineStatus::BadArgument;
    }
    const crypto::LibcryptoFunctions* lc = crypto::Libcrypto();
    if (lc == nullptr) {
        why = "PEM keys need libcrypto (OpenSSL 3), which cannot be loaded";
        return EngineStatus::Internal;
    }
    std::unique_ptr<BIO, BioFree> bio(
        lc->BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    Pkey key(bio ? lc->PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr)
                 : nullptr);
    lc->ERR_clear_error();
    if (!key) {
        why = "the PEM private key could not be decoded";
        return EngineStatus::BadArgument;
    }
    if (lc->EVP_PKEY_is_a(key.get(), "ED25519") == 1) return Ed25519FromPkey(key.get(), out, why);
    if (lc->EVP_PKEY_is_a(key.get(), "RSA") != 1) {
        const char* type = lc->EVP_PKEY_get0_type_name(key.get());
        why = std::string("PEM keys of type ") + (type != nullptr ? type : "unknown") +
              " are not supported (RSA and Ed25519 are)";
        return EngineStatus::BadArgument;
    }
    std::unique_ptr<SshRsaIdentity> identity;
    if (EngineStatus s = SshRsaIdentity::FromPrivateKey(std::move(key), identity, why);
        s != EngineStatus::Ok) {
        return s;
    }
    out = std::move(identity);
    return EngineStatus::Ok;
}

}  // namespace tavrin::age::ssh
