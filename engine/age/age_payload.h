// The age payload: a 16-byte nonce, then STREAM over 64 KiB chunks with
// ChaCha20-Poly1305 under HKDF(file key, nonce, "payload"). Chunk nonce: the
// chunk counter as 11 big-endian bytes, then 1 for the last chunk, else 0.
//
// The chunks' ChaCha20-Poly1305 (RFC 8439, no associated data) comes from
// libcrypto where a payload is long: its assembly (AVX2, AVX-512) seals about
// three times as fast per core as libsodium's. But libcrypto's first cipher
// in a process costs about a millisecond (its providers' set-up, its
// configuration files, its clean-up at exit), more than libsodium takes for a
// whole batch (1 MiB), so a payload of one batch runs on libsodium. Both give
// the same bytes. Every other primitive is libsodium's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include "age/age_armor.h"
#include "age/byte_io.h"
#include "ground/secure_buffer.h"

namespace tavrin::crypto {
struct LibcryptoFunctions;
}

namespace tavrin::age {

// The chunk cipher.

inline constexpr std::size_t kChunkKeySize = 32;
inline constexpr std::size_t kChunkNonceSize = 12;
inline constexpr std::size_t kChunkTagSize = 16;
using ChunkNonce = std::array<unsigned char, kChunkNonceSize>;

enum class ChunkDirection { Seal, Open };

// The nonce of payload chunk `counter`: the counter as 11 big-endian bytes,
// then 1 for the last chunk, else 0.
ChunkNonce ChunkNonceFor(std::uint64_t counter, bool last);

// Whose ChaCha20-Poly1305 seals and opens: libsodium's needs no start-up,
// libcrypto's is the faster per byte once started.
enum class ChunkCode { Libsodium, Libcrypto };

// One key, one direction, one thread: the libcrypto context is keyed once and
// takes a new nonce per chunk. Either code keeps its own copy of the key and
// wipes it when the cipher goes (libcrypto when the context is freed).
class ChunkCipher {
  public:
    ChunkCipher(std::span<const unsigned char, kChunkKeySize> key, ChunkDirection direction,
                ChunkCode code = ChunkCode::Libcrypto);
    ~ChunkCipher();
    ChunkCipher(const ChunkCipher&) = delete;
    ChunkCipher& operator=(const ChunkCipher&) = delete;
    // False when libcrypto could not make the context (out of memory) or
    // cannot be opened.
    bool ready() const { return code_ == ChunkCode::Libsodium || context_ != nullptr; }

    // Seals n bytes into `sealed`: n bytes of ciphertext, then the tag.
    // `sealed` may be `plain` itself. False only if libcrypto fails.
    bool seal(const unsigned char* plain, std::size_t n, const ChunkNonce& nonce,
              unsigned char* sealed);
    // Opens n sealed bytes (n >= kChunkTagSize) into n - kChunkTagSize bytes of
    // `plain`, which may be `sealed` itself. False on a bad tag; `plain` is
    // then wiped, so no unverified byte is left in it.
    bool open(const unsigned char* sealed, std::size_t n, const ChunkNonce& nonce,
              unsigned char* plain);

  private:
    bool openWithLibsodium(const unsigned char* sealed, std::size_t length, const ChunkNonce& nonce,
                           unsigned char* plain) const;
    bool openWithLibcrypto(const unsigned char* sealed, std::size_t length, const ChunkNonce& nonce,
                           unsigned char* plain);

    struct FreeContext {
        void operator()(EVP_CIPHER_CTX* context) const;
    };
    ChunkCode code_;
    std::array<unsigned char, kChunkKeySize> key_{};  // libsodium's alone
    const crypto::LibcryptoFunctions* libcrypto_ = nullptr;
    std::unique_ptr<EVP_CIPHER_CTX, FreeContext> context_;
};

// The payload of one file.

inline constexpr std::size_t kPayloadNonceSize = 16;
inline constexpr std::size_t kChunkSize = 64 * 1024;
inline constexpr std::size_t kTagSize = kChunkTagSize;
inline constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;

// The pipeline moves batches of chunks: one hand-over, one read and one write
// per batch instead of per chunk keeps the threads' synchronisation and the
// system calls off the critical path. At 1 GiB, batches of 8 and 32 chunks
// measured no faster than 16 (within the noise), and 32 doubles the memory.
inline constexpr std::size_t kBatchChunks = 16;

// The workers a payload of `plaintextBytes` is worth: none when it fits in
// one batch, which the calling thread seals or opens in less time than
// threads take to start (a 1 KiB file paid for eleven of them); `workers`
// otherwise.
inline constexpr unsigned WorkersWorthFor(std::uint64_t plaintextBytes, unsigned workers) {
    return plaintextBytes <= kBatchChunks * kChunkSize ? 0 : workers;
}

// payloadKey (32 bytes) = HKDF-SHA-256(fileKey, nonce, "payload").
EngineStatus DerivePayloadKey(std::span<const unsigned char> fileKey,
                              std::span<const unsigned char, kPayloadNonceSize> nonce,
                              SecureBuffer& payloadKey);

// The chunk cipher of one payload, for the streaming readers and writers:
// the payload key handed to `cipher`, which keeps its own copy. OutOfMemory
// when it cannot be had.
EngineStatus StartPayloadCipher(std::span<const unsigned char> payloadKey, ChunkDirection direction,
                                std::optional<ChunkCipher>& cipher);

// Where the chunks come from:
// - a stream, read in order by one thread;
// - the bytes [begin, end) of a positional source, which the workers read
//   themselves, each its own batch in one positional read, so the copying out
//   of the page cache is spread over them;
// - the lines of an armored text, cut at line boundaries by one thread and
//   decoded by the workers; the payload starts `begin` decoded bytes into
//   the armor (encryption has no such input: its armor is the output's).
struct PayloadInput {
    BufferedSource* stream = nullptr;
    ByteSource* positional = nullptr;
    ArmorReader* armor = nullptr;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    static PayloadInput Stream(BufferedSource& in) { return {.stream = &in}; }
    static PayloadInput Range(ByteSource& in, std::uint64_t begin, std::uint64_t end) {
        return {.positional = &in, .begin = begin, .end = end};
    }
    static PayloadInput Armor(ArmorReader& in, std::uint64_t payloadAt) {
        return {.armor = &in, .begin = payloadAt};
    }
};

// Where the sealed chunks go: a sink, or an armor whose lines the workers
// encode; `at` is where the payload starts in the armor's bytes.
struct PayloadOutput {
    ByteSink* sink = nullptr;
    ArmorWriter* armor = nullptr;
    std::uint64_t at = 0;

    static PayloadOutput Binary(ByteSink& out) { return {.sink = &out}; }
    static PayloadOutput Armored(ArmorWriter& out, std::uint64_t at) {
        return {.armor = &out, .at = at};
    }
};

struct PayloadRun {
    std::span<const unsigned char> key;  // the payload key
    unsigned workers = 1;                // 0: all on the calling thread
    BatchObserver* observer = nullptr;   // may be null
};

// Encrypts all of the input as the chunks of one payload (the nonce is the
// caller's). An empty input gives one empty last chunk.
EngineStatus SealPayload(const PayloadInput& plain, const PayloadOutput& out, const PayloadRun& run,
                         std::uint64_t& plaintextBytes);

// Decrypts the chunks that follow the nonce. Writes a chunk's plaintext only
// after its tag verified, in order. Fails on a bad tag, a missing last chunk,
// an empty last chunk after others, or any data after the last chunk; `why`,
// when given, then says which chunk, in the words of the stream decryptor.
EngineStatus OpenPayload(const PayloadInput& sealed, ByteSink& out, const PayloadRun& run,
                         std::uint64_t& plaintextBytes, std::string* why = nullptr);

// Why a payload did not open, as every decryptor says it.
std::string ChunkName(std::uint64_t counter);  // "chunk 3 (counting from 0)"
std::string ChunkMissing(std::uint64_t counter);
// `shortChunk`: the chunk is shorter than a full one, so the file may have
// been cut or extended there.
std::string ChunkAltered(std::uint64_t counter, bool shortChunk);
std::string BytesAfterLastChunk(std::uint64_t lastCounter);
inline constexpr std::string_view kArmorMalformed = "the file's ASCII armor is malformed";

}  // namespace tavrin::age
