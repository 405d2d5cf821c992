/*
 * Encrypts a file key to an SSH RSA key with RSA-OAEP and decrypts it again, through a libcrypto
 * that is loaded at run time. Each key is held twice: as an ssh::PublicKey, which supplies text,
 * tag and modulus length, and as an EVP_PKEY, which does the arithmetic. Private keys arrive
 * either whole (FromPrivateKey) or as bare numbers (FromParts), and the second way completes the
 * numbers and then joins the first. wrap and unwrap both get their context from OaepContext, so
 * padding, hashes and label cannot drift apart.
 */
#include "age/age_ssh_rsa.h"

#include <openssl/core_names.h>

#include <vector>

#include "age/ssh_authorized_key.h"
#include "crypto/libcrypto.h"

namespace tavrin::age {
namespace {

// The deleters call through the table of loaded functions, as every other libcrypto call here
// does. unique_ptr skips its deleter for null, so an empty pointer never reaches the table.
struct CtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { crypto::LoadedLibcrypto().EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
// Clears the number before freeing it, because the same type holds the private exponent and the
// primes.
struct BnFree {
    void operator()(BIGNUM* n) const { crypto::LoadedLibcrypto().BN_clear_free(n); }
};
using Bignum = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree {
    void operator()(BN_CTX* ctx) const { crypto::LoadedLibcrypto().BN_CTX_free(ctx); }
};
struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* build) const {
        crypto::LoadedLibcrypto().OSSL_PARAM_BLD_free(build);
    }
};
struct ParamsFree {
    void operator()(OSSL_PARAM* params) const { crypto::LoadedLibcrypto().OSSL_PARAM_free(params); }
};

// Reads a big-endian magnitude, so a set top bit does not mean negative: the bytes 01 00 01 give
// 65537. The result is null when libcrypto cannot allocate, and callers have to check for that.
Bignum FromBytes(std::span<const unsigned char> bytes) {
    const crypto::LibcryptoFunctions& lc = crypto::LoadedLibcrypto();
    return Bignum(lc.BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// An RSA key from named big numbers; a keypair when `selection` says so.
Pkey KeyFromNumbers(std::span<const std::pair<const char*, const BIGNUM*>> numbers, int selection) {
    const crypto::LibcryptoFunctions& lc = crypto::LoadedLibcrypto();
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(lc.OSSL_PARAM_BLD_new());
    if (!build) return nullptr;
    for (const auto& [name, value] : numbers) {
        // The null test also covers FromKey, which passes on the results of FromBytes unchecked.
        if (value == nullptr || lc.OSSL_PARAM_BLD_push_BN(build.get(), name, value) != 1)
            return nullptr;
    }
    // The builder only refers to the pushed numbers until this call copies them out, so the
    // caller's BIGNUMs must live at least this long.
    std::unique_ptr<OSSL_PARAM, ParamsFree> params(lc.OSSL_PARAM_BLD_to_param(build.get()));
    PkeyCtx ctx(lc.EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    // The null tests come first in the chain, so no libcrypto call here is made with a missing
    // context or parameter list.
    if (!params || !ctx || lc.EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        lc.EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1) {
        return nullptr;
    }
    return Pkey(key);
}

// A context for OAEP with SHA-256 and age's label, to encrypt or decrypt.
PkeyCtx OaepContext(EVP_PKEY* key, bool encrypt) {
    const crypto::LibcryptoFunctions& lc = crypto::LoadedLibcrypto();
    PkeyCtx ctx(lc.EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx) return nullptr;
    const int init =
        encrypt ? lc.EVP_PKEY_encrypt_init(ctx.get()) : lc.EVP_PKEY_decrypt_init(ctx.get());
    // Order matters: the operation must be initialised before any option is set, and the OAEP
    // hash, MGF1 hash and label are accepted only once the padding mode is OAEP.
    if (init != 1 || lc.EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        lc.EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), lc.EVP_sha256()) != 1 ||
        lc.EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), lc.EVP_sha256()) != 1) {
        return nullptr;
    }
    // The context takes ownership of the label and later frees it with libcrypto's allocator, so
    // it needs a heap copy, not the constant itself. The copy is the 29 characters of the label
    // with no terminating zero.
    void* label =
        lc.CRYPTO_memdup(kSshRsaLabel.data(), kSshRsaLabel.size(), OPENSSL_FILE, OPENSSL_LINE);
    if (label == nullptr) return nullptr;
    if (lc.EVP_PKEY_CTX_set0_rsa_oaep_label(ctx.get(), label,
                                            static_cast<int>(kSshRsaLabel.size())) != 1) {
        // Ownership passes only on success; after a refusal the copy is still ours to free.
        lc.CRYPTO_free(label, OPENSSL_FILE, OPENSSL_LINE);
        return nullptr;
    }
    return ctx;
}

// A key's number as a big-endian magnitude without leading zeros, or empty when the key does not
// have it.
std::vector<unsigned char> NumberParam(const EVP_PKEY* key, const char* name) {
    const crypto::LibcryptoFunctions& lc = crypto::LoadedLibcrypto();
    // Starting from null makes libcrypto allocate the number, which the Bignum below then owns.
    BIGNUM* raw = nullptr;
    if (lc.EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
    Bignum number(raw);
    // Rounds bits up to whole bytes: 65537 has 17 bits, and (17 + 7) / 8 = 3 bytes. BN_bn2bin
    // writes exactly that many, so the buffer fits.
    std::vector<unsigned char> bytes(
        static_cast<std::size_t>((lc.BN_num_bits(number.get()) + 7) / 8));
    lc.BN_bn2bin(number.get(), bytes.data());
    return bytes;
}

// RSA is libcrypto's: without it no ssh-rsa key is made (nor used).
EngineStatus NeedLibcrypto(std::string& why) {
    // The factories that start from bare numbers call this before anything that goes through
    // LoadedLibcrypto.
    if (crypto::Libcrypto() != nullptr) return EngineStatus::Ok;
    why = "ssh-rsa keys need libcrypto (OpenSSL 3), which cannot be loaded";
    return EngineStatus::Internal;
}

// Serves as the ciphertext length, since RSA output is as long as the modulus: 3072 bits give 384
// bytes. That holds as long as rsaModulus carries no leading zero byte.
std::size_t ModulusBytes(const ssh::PublicKey& key) {
    return key.rsaModulus.size();
}

// The public half of an RSA key OpenSSL holds, checked as a key line is.
bool PublicHalf(const EVP_PKEY* pkey, ssh::PublicKey& key, std::string& why) {
    // Writes the numbers out as an SSH blob and parses that again, so a private key passes the
    // same checks as a public key line. The parse also fills `key`, including the blob from which
    // the tag is made.
    const auto exponent = NumberParam(pkey, OSSL_PKEY_PARAM_RSA_E);
    const auto modulus = NumberParam(pkey, OSSL_PKEY_PARAM_RSA_N);
    return ssh::ParsePublicKeyBlob(ssh::RsaBlob(exponent, modulus), key, why) == ssh::KeyParse::Ok;
}

}  // namespace

void PkeyFree::operator()(EVP_PKEY* key) const {
    crypto::LoadedLibcrypto().EVP_PKEY_free(key);
}

EngineStatus SshRsaRecipient::FromKey(const ssh::PublicKey& key,
                                      std::unique_ptr<SshRsaRecipient>& out, std::string& why) {
    if (key.type != ssh::kRsaType) return EngineStatus::BadArgument;
    if (EngineStatus s = NeedLibcrypto(why); s != EngineStatus::Ok) return s;
    // Needs the function table, hence the libcrypto check above. A null number is caught in
    // KeyFromNumbers.
    const Bignum n = FromBytes(key.rsaModulus), e = FromBytes(key.rsaExponent);
    const std::pair<const char*, const BIGNUM*> numbers[] = {{OSSL_PKEY_PARAM_RSA_N, n.get()},
                                                             {OSSL_PKEY_PARAM_RSA_E, e.get()}};
    Pkey pkey = KeyFromNumbers(numbers, EVP_PKEY_PUBLIC_KEY);
    if (!pkey) {
        why = "the ssh-rsa key is not a usable RSA key";
        return EngineStatus::BadArgument;
    }
    std::unique_ptr<SshRsaRecipient> recipient(new SshRsaRecipient());
    recipient->key_ = key;
    recipient->tag_ = ssh::KeyTag(key.blob);
    recipient->pkey_ = std::move(pkey);
    out = std::move(recipient);
    return EngineStatus::Ok;
}

EngineStatus SshRsaRecipient::Parse(std::string_view text, std::unique_ptr<SshRsaRecipient>& out,
                                    std::string& why) {
    ssh::PublicKey key;
    if (ssh::ParseAuthorizedKey(text, key, why) != ssh::KeyParse::Ok)
        return EngineStatus::BadArgument;
    // Gives the caller a reason for the refusal; FromKey's own type test leaves `why` alone.
    if (key.type != ssh::kRsaType) {
        why = "not an ssh-rsa key";
        return EngineStatus::BadArgument;
    }
    return FromKey(key, out, why);
}

std::string SshRsaRecipient::text() const {
    return ssh::KeyText(key_);
}

EngineStatus SshRsaRecipient::wrap(std::span<const unsigned char> fileKey, Stanza& out) const {
    if (fileKey.size() != kFileKeySize) return EngineStatus::BadArgument;
    const crypto::LibcryptoFunctions& lc = crypto::LoadedLibcrypto();
    PkeyCtx ctx = OaepContext(pkey_.get(), true);
    // In and out: the room in the body going in, the bytes written coming back. OAEP with SHA-256
    // takes 66 bytes of the modulus, so a 256-byte one carries up to 190 bytes of plaintext, well
    // above a file key.
    std::size_t length = ModulusBytes(key_);
    Stanza stanza;
    stanza.body.resize(length);
    if (!ctx || lc.EVP_PKEY_encrypt(ctx.get(), stanza.body.data(), &length, fileKey.data(),
                                    fileKey.size()) != 1) {
        return EngineStatus::Internal;
    }
    stanza.body.resize(length);
    stanza.type = ssh::kRsaType;
    stanza.args = {tag_};
    out = std::move(stanza);
    return EngineStatus::Ok;
}

// Same type, tag and body length as a stanza from wrap, with zeros in place of the ciphertext and
// no RSA operation.
Stanza SshRsaRecipient::shape() const {
    Stanza stanza;
    stanza.type = ssh::kRsaType;
    stanza.args = {tag_};
    stanza.body.assign(ModulusBytes(key_), 0);
    return stanza;
}

// Takes the key over by value, so it is freed on failure too.
EngineStatus SshRsaIdentity::FromPrivateKey(Pkey key, std::unique_ptr<SshRsaIdentity>& out,
                                            std::string& why) {
    // A null key is refused before the function table is used. A key that is present was made by
    // libcrypto, so the library is already loaded.
    if (!key || crypto::LoadedLibcrypto().EVP_PKEY_is_a(key.get(), "RSA") != 1) {
        why = "not an RSA private key";
        return EngineStatus::BadArgument;
    }
    std::unique_ptr<SshRsaIdentity> identity(new SshRsaIdentity());
    // Must come before the tag, which is computed from the blob this fills in.
    if (!PublicHalf(key.get(), identity->key_, why)) return EngineStatus::BadArgument;
    identity->tag_ = ssh::KeyTag(identity->key_.blob);
    identity->pkey_ = std::move(key);
    out = std::move(identity);
    return EngineStatus::Ok;
}

// Turns the six stored numbers into the eight that libcrypto's CRT form of an RSA key takes, then
// hands the key to FromPrivateKey.
EngineStatus SshRsaIdentity::FromParts(const RsaPrivateParts& parts,
                                       std::unique_ptr<SshRsaIdentity>& out, std::string& why) {
    // OpenSSH files leave out the exponents modulo p - 1 and q - 1; derived
    // here with the private exponent marked constant time.
    if (EngineStatus s = NeedLibcrypto(why); s != EngineStatus::Ok) return s;
    const crypto::LibcryptoFunctions& lc = crypto::LoadedLibcrypto();
    const Bignum n = FromBytes(parts.modulus), e = FromBytes(parts.publicExponent),
                 d = FromBytes(parts.privateExponent), p = FromBytes(parts.prime1),
                 q = FromBytes(parts.prime2), iqmp = FromBytes(parts.coefficient);
    const Bignum pMinus1(lc.BN_new()), qMinus1(lc.BN_new()), dmp1(lc.BN_new()), dmq1(lc.BN_new()),
        product(lc.BN_new());
    // Scratch numbers taken from this context hold values derived from the primes and the private
    // exponent, hence the secure variant.
    std::unique_ptr<BN_CTX, BnCtxFree> bnCtx(lc.BN_CTX_secure_new());
    // Every number is checked once here, so the arithmetic below can use them all without further
    // null tests.
    if (!n || !e || !d || !p || !q || !iqmp || !pMinus1 || !qMinus1 || !dmp1 || !dmq1 || !product ||
        !bnCtx) {
        return EngineStatus::OutOfMemory;
    }
    // Must be set before the divisions below, which look at the flag to choose their constant-time
    // path.
    lc.BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    // Checks p * q = n, then takes d modulo p - 1 and q - 1; BN_div gets null for the quotient, as
    // only the remainder is wanted. With p = 5, q = 11, n = 55, e = 3 and d = 27, dmp1 is 27 mod 4
    // = 3 and dmq1 is 27 mod 10 = 7. A prime given as 1 makes the divisor zero, which BN_div
    // refuses, so it ends up as `derived` false.
    const bool derived = lc.BN_mul(product.get(), p.get(), q.get(), bnCtx.get()) == 1 &&
                         lc.BN_cmp(product.get(), n.get()) == 0 &&
                         lc.BN_sub(pMinus1.get(), p.get(), lc.BN_value_one()) == 1 &&
                         lc.BN_sub(qMinus1.get(), q.get(), lc.BN_value_one()) == 1 &&
                         lc.BN_div(nullptr, dmp1.get(), d.get(), pMinus1.get(), bnCtx.get()) == 1 &&
                         lc.BN_div(nullptr, dmq1.get(), d.get(), qMinus1.get(), bnCtx.get()) == 1;
    if (!derived) {
        why = "the RSA private key's numbers do not fit together";
        return EngineStatus::BadArgument;
    }
    // The pairing matters: exponent 1 belongs to factor 1, and the coefficient is the inverse of
    // factor 2 modulo factor 1. Swapping p and q alone would break the CRT computation.
    const std::pair<const char*, const BIGNUM*> numbers[] = {
        {OSSL_PKEY_PARAM_RSA_N, n.get()},
        {OSSL_PKEY_PARAM_RSA_E, e.get()},
        {OSSL_PKEY_PARAM_RSA_D, d.get()},
        {OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()},
        {OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get()},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get()},
        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get()}};
    Pkey key = KeyFromNumbers(numbers, EVP_PKEY_KEYPAIR);
    if (!key) {
        why = "the RSA private key is not usable";
        return EngineStatus::BadArgument;
    }
    // Going through FromPrivateKey applies the size range and sets the tag just as for a PEM key.
    return FromPrivateKey(std::move(key), out, why);
}

std::unique_ptr<Recipient> SshRsaIdentity::recipient() const {
    std::unique_ptr<SshRsaRecipient> out;
    std::string why;
    if (SshRsaRecipient::FromKey(key_, out, why) != EngineStatus::Ok) return nullptr;
    return out;
}

EngineStatus SshRsaIdentity::unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                    UnwrapFailure& failure) const {
    for (const Stanza& stanza : stanzas) {
        if (stanza.type != ssh::kRsaType || stanza.args.empty() || stanza.args[0] != tag_) continue;
        // A stanza under our tag with extra arguments or a body of the wrong length makes the file
        // malformed. One that merely fails to decrypt is passed over below.
        if (stanza.args.size() != 1 || stanza.body.size() != ModulusBytes(key_)) {
            failure.reason = UnwrapReason::Malformed;
            return EngineStatus::NotAgeFile;
        }
        const crypto::LibcryptoFunctions& lc = crypto::LoadedLibcrypto();
        PkeyCtx ctx = OaepContext(pkey_.get(), false);
        if (!ctx) return EngineStatus::Internal;
        // As large as the modulus, not the file key: libcrypto wants room for the full block when
        // decrypting. `length` then shrinks to the real plaintext size.
        SecureBuffer plain(ModulusBytes(key_));
        std::size_t length = plain.size();
        // A failure is a stanza for another key of the same tag, or an altered
        // one: not ours, either way.
        if (lc.EVP_PKEY_decrypt(ctx.get(), plain.data(), &length, stanza.body.data(),
                                stanza.body.size()) == 1 &&
            length == kFileKeySize) {
            // Copies just the file key, so the caller's buffer has the exact size and the larger
            // one goes away here.
            fileKey = SecureBuffer::CopyOf(plain.bytes().first(kFileKeySize));
            return EngineStatus::Ok;
        }
    }
    failure.reason = UnwrapReason::NoIdentityMatched;
    return EngineStatus::WrongPassphrase;
}

}  // namespace tavrin::age
