// libcrypto (OpenSSL 3), opened the first time a run needs it. Loading it
// with the engine cost every process about half a millisecond (17,000
// relocations, 3,400 symbol look-ups, the page faults they make), which an
// X25519 file of one batch, all libsodium's, never needs. Only long
// payloads, ssh-rsa, PEM and OpenSSH key files and the P-256 and SHA-3 parts
// of HPKE call libcrypto, through this table of its functions.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace tavrin::crypto {

// The functions the engine calls, X(name) each.
// clang-format off
#define TAVRIN_LIBCRYPTO_FUNCTIONS(X)                                                      \
    X(BIO_free) X(BIO_new_mem_buf)                                                         \
    X(BN_CTX_free) X(BN_CTX_new) X(BN_CTX_secure_new) X(BN_bin2bn) X(BN_bn2bin)            \
    X(BN_clear_free) X(BN_cmp) X(BN_div) X(BN_mul) X(BN_new) X(BN_num_bits)                \
    X(BN_set_flags) X(BN_sub) X(BN_value_one)                                              \
    X(CRYPTO_free) X(CRYPTO_memdup) X(ERR_clear_error)                                     \
    X(EC_GROUP_free) X(EC_GROUP_new_by_curve_name) X(EC_POINT_clear_free)                  \
    X(EC_POINT_is_at_infinity) X(EC_POINT_mul) X(EC_POINT_new) X(EC_POINT_oct2point)       \
    X(EC_POINT_point2oct)                                                                  \
    X(EVP_CIPHER_CTX_ctrl) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new)                    \
    X(EVP_CIPHER_CTX_set_padding) X(EVP_CipherFinal_ex) X(EVP_CipherInit_ex)               \
    X(EVP_CipherUpdate) X(EVP_DecryptFinal_ex) X(EVP_DecryptInit_ex) X(EVP_DecryptUpdate)  \
    X(EVP_DigestFinalXOF) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) X(EVP_DigestUpdate)   \
    X(EVP_MD_CTX_free) X(EVP_MD_CTX_new)                                                   \
    X(EVP_PKEY_CTX_free) X(EVP_PKEY_CTX_new_from_name) X(EVP_PKEY_CTX_new_from_pkey)       \
    X(EVP_PKEY_CTX_set0_rsa_oaep_label) X(EVP_PKEY_CTX_set_rsa_mgf1_md)                    \
    X(EVP_PKEY_CTX_set_rsa_oaep_md) X(EVP_PKEY_CTX_set_rsa_padding)                        \
    X(EVP_PKEY_decrypt) X(EVP_PKEY_decrypt_init) X(EVP_PKEY_encrypt)                       \
    X(EVP_PKEY_encrypt_init) X(EVP_PKEY_free) X(EVP_PKEY_fromdata) X(EVP_PKEY_fromdata_init) \
    X(EVP_PKEY_get0_type_name) X(EVP_PKEY_get_bn_param) X(EVP_PKEY_get_raw_private_key)    \
    X(EVP_PKEY_is_a)                                                                       \
    X(EVP_aes_128_cbc) X(EVP_aes_128_ctr) X(EVP_aes_192_cbc) X(EVP_aes_192_ctr)            \
    X(EVP_aes_256_cbc) X(EVP_aes_256_ctr) X(EVP_chacha20_poly1305)                         \
    X(EVP_sha256) X(EVP_sha3_256) X(EVP_shake256)                                          \
    X(OSSL_PARAM_BLD_free) X(OSSL_PARAM_BLD_new) X(OSSL_PARAM_BLD_push_BN)                 \
    X(OSSL_PARAM_BLD_to_param) X(OSSL_PARAM_free)                                          \
    X(PEM_read_bio_PrivateKey)
// clang-format on

struct LibcryptoFunctions {
#define TAVRIN_LIBCRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    TAVRIN_LIBCRYPTO_FUNCTIONS(TAVRIN_LIBCRYPTO_POINTER)
#undef TAVRIN_LIBCRYPTO_POINTER
};

// libcrypto's functions, libcrypto opened by the first caller of any thread
// and never closed; null when it cannot be opened or lacks one of them.
const LibcryptoFunctions* Libcrypto();

// The functions once a caller has had them: for the code that frees what
// they made.
const LibcryptoFunctions& LoadedLibcrypto();

}  // namespace tavrin::crypto
