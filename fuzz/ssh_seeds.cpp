/*
 * Builds SSH keys in memory with libsodium and OpenSSL and writes them out as named seeds. One
 * builder per key type fills two lists, key files and public key lines, from the same fresh key;
 * each public function runs both builders and returns just the list it is for. Binary OpenSSH
 * files are assembled field by field, then wrapped in base64 armor. A library that fails to start
 * or to make a key leaves that type's seeds out.
 */
#include "ssh_seeds.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sodium.h>

#include <memory>

#include "age/age_header.h"
#include "age/openssh_key_file.h"
#include "age/ssh_public_key.h"
#include "age/ssh_wire.h"
#include "ground/secure_buffer.h"

namespace tavrin::fuzz {
namespace {

using Bytes = std::vector<unsigned char>;
namespace ssh = age::ssh;

std::string Base64(const Bytes& bytes) {
    return age::base64::Encode(bytes.data(), bytes.size(), age::base64::Padding::Required);
}

// The armored file around a binary key, in 70-column lines as ssh-keygen writes.
std::string Armor(const Bytes& binary) {
    const std::string text = Base64(binary);
    std::string out = std::string(ssh::kOpenSshKeyBegin) + "\n";
    // substr cuts the last piece short by itself: 150 characters give lines of 70, 70 and 10.
    for (std::size_t at = 0; at < text.size(); at += 70) out += text.substr(at, 70) + "\n";
    return out + std::string(ssh::kOpenSshKeyEnd) + "\n";
}

// An OpenSSH key file; `privateKey` is the key's own fields after its type.
Bytes OpenSshFile(const Bytes& publicBlob, std::string_view type, const Bytes& privateKey,
                  std::string_view cipher, const Bytes& kdfOptions) {
    Bytes plain;
    // The format repeats one check number, and a reader takes two unequal values as a wrong
    // passphrase, so both must match.
    ssh::AppendUint32(plain, 0x01020304);
    ssh::AppendUint32(plain, 0x01020304);
    ssh::AppendString(plain, type);
    plain.insert(plain.end(), privateKey.begin(), privateKey.end());
    ssh::AppendString(plain, std::string_view("seed"));
    // Padding counts 1, 2, 3 up to the cipher's block size, 8 when there is none. An Ed25519 part
    // of 135 bytes gets one byte for 136, or nine for 144 under AES.
    const std::size_t block = cipher == "none" ? 8 : 16;
    for (unsigned char pad = 1; plain.size() % block != 0; ++pad) plain.push_back(pad);
    // The explicit length keeps the closing NUL, which belongs to the magic.
    const std::string_view magic{"openssh-key-v1\0", 15};
    Bytes file(magic.begin(), magic.end());
    ssh::AppendString(file, cipher);
    ssh::AppendString(file, cipher == "none" ? std::string_view("none") : "bcrypt");
    ssh::AppendString(file, kdfOptions);
    ssh::AppendUint32(file, 1);
    ssh::AppendString(file, publicBlob);
    // The private part goes in unencrypted whatever the cipher name says, so an aes256-ctr seed
    // has the layout but no real ciphertext.
    ssh::AppendString(file, plain);
    return file;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// A key parameter as big-endian bytes, empty when the key lacks it. OpenSSL allocates the number
// because raw starts null, so it is freed here, and wiped since it may be private.
Bytes Number(const EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
    Bytes out(static_cast<std::size_t>(BN_num_bytes(raw)));
    BN_bn2bin(raw, out.data());
    BN_clear_free(raw);
    return out;
}

std::string Pem(EVP_PKEY* key, bool pkcs1) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (pkcs1) {
        PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
        PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    return std::string(data, static_cast<std::size_t>(length));
}

void AddEd25519(Seeds& files, Seeds& lines) {
    unsigned char publicKey[32], secret[64];
    if (!StartSodium()) return;
    crypto_sign_ed25519_keypair(publicKey, secret);
    const Bytes blob = ssh::Ed25519Blob(std::span<const unsigned char, 32>(publicKey, 32));
    Bytes fields;
    ssh::AppendString(fields, std::span<const unsigned char>(publicKey, 32));
    // libsodium's 64-byte secret is the seed followed by the public key, the same form OpenSSH
    // stores.
    ssh::AppendString(fields, std::span<const unsigned char>(secret, 64));
    files.push_back(
        {"openssh-ed25519", Armor(OpenSshFile(blob, ssh::kEd25519Type, fields, "none", {}))});
    Bytes kdf;
    ssh::AppendString(kdf, Bytes(16, 0x5a));
    // One round stays within the fuzz target's limit of two, so this seed reaches the key
    // derivation.
    ssh::AppendUint32(kdf, 1);
    files.push_back({"openssh-ed25519-aes256-ctr",
                     Armor(OpenSshFile(blob, ssh::kEd25519Type, fields, "aes256-ctr", kdf))});
    const std::string line = "ssh-ed25519 " + Base64(blob);
    lines.push_back({"ed25519", line});
    lines.push_back({"ed25519-comment", line + " user@host\n"});
    // The quoted space shows that options cannot be split off at the first blank.
    lines.push_back({"ed25519-options", "command=\"echo a b\",no-pty " + line + " c"});
}

void AddRsa(Seeds& files, Seeds& lines) {
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_RSA_gen(2048));
    if (!key) return;
    const Bytes n = Number(key.get(), OSSL_PKEY_PARAM_RSA_N),
                e = Number(key.get(), OSSL_PKEY_PARAM_RSA_E);
    const Bytes blob = ssh::RsaBlob(e, n);
    Bytes fields;
    // The private fields put n before e, the reverse of the public blob.
    ssh::AppendMpint(fields, n);
    ssh::AppendMpint(fields, e);
    ssh::AppendMpint(fields, Number(key.get(), OSSL_PKEY_PARAM_RSA_D));
    ssh::AppendMpint(fields, Number(key.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1));
    ssh::AppendMpint(fields, Number(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1));
    ssh::AppendMpint(fields, Number(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2));
    files.push_back({"openssh-rsa", Armor(OpenSshFile(blob, ssh::kRsaType, fields, "none", {}))});
    files.push_back({"pem-pkcs1", Pem(key.get(), true)});
    files.push_back({"pem-pkcs8", Pem(key.get(), false)});
    lines.push_back({"rsa", "ssh-rsa " + Base64(blob) + " rsa@host"});
}

}  // namespace

Seeds SshKeyFileSeeds() {
    Seeds files, lines;
    AddEd25519(files, lines);
    AddRsa(files, lines);
    return files;
}

Seeds SshPublicKeySeeds() {
    Seeds files, lines;
    AddEd25519(files, lines);
    AddRsa(files, lines);
    Bytes unsupported;
    ssh::AppendString(unsupported, std::string_view("ecdsa-sha2-nistp256"));
    ssh::AppendString(unsupported, std::string_view("nistp256"));
    // 65 bytes of value 4: the marker of an uncompressed point, then two 32-byte coordinates.
    ssh::AppendString(unsupported, Bytes(65, 4));
    lines.push_back({"ecdsa", "ecdsa-sha2-nistp256 " + Base64(unsupported)});
    return lines;
}

}  // namespace tavrin::fuzz
