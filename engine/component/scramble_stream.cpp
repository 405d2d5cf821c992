/*
 * Derives the scramble keys by hashing and runs a file through the ChaCha20 keystream, reading,
 * XORing and writing one chunk at a time. The block counter carries the keystream position from
 * chunk to chunk, so the chunk size does not show in the result.
 */
#include "component/scramble_stream.h"

#include <sodium.h>
#include <string_view>
#include <vector>

#include "component/file_transfer.h"
#include "ground/file_io.h"

namespace tavrin {

namespace {

// These bytes are part of the key derivation; editing a label makes files scrambled with it
// unrecoverable by the new code.
constexpr std::string_view kScrambleFileLabel = "tavrin scramble-file v1";
constexpr std::string_view kXScrambleLabel = "tavrin xscramble v1";
// A multiple of the 64-byte ChaCha20 block, so each chunk starts on a block.
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr unsigned char kNonce[crypto_stream_chacha20_NONCEBYTES] = {};

ScrambleKey HashKey(std::string_view label, const unsigned char* extra, std::size_t extraSize) {
    ScrambleKey key{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, key.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label.data()),
                              label.size());
    // XScrambleKey passes null and 0, so its key rests on the label alone.
    if (extraSize > 0) crypto_generichash_update(&state, extra, extraSize);
    crypto_generichash_final(&state, key.data(), key.size());
    return key;
}

// Reads until the buffer is full or the file ends; bytes read or -errno.
std::int64_t ReadFull(int fd, unsigned char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const std::int64_t got = ground::io::Read(fd, buffer + filled, size - filled);
        // An error discards the count gathered so far and hands the negative value to the caller,
        // which maps it to a source status.
        if (got < 0) return got;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(filled);
}

}  // namespace

ScrambleKey ScrambleFileKey(std::int16_t first, std::int16_t second) {
    // Going through uint16_t fixes the bytes for negative input: -1 gives FF FF, and 300, which is
    // 0x012C, gives 2C 01.
    const auto a = static_cast<std::uint16_t>(first);
    const auto b = static_cast<std::uint16_t>(second);
    const unsigned char pair[4] = {
        static_cast<unsigned char>(a & 0xFF), static_cast<unsigned char>(a >> 8),
        static_cast<unsigned char>(b & 0xFF), static_cast<unsigned char>(b >> 8)};
    return HashKey(kScrambleFileLabel, pair, sizeof pair);
}

ScrambleKey XScrambleKey() {
    return HashKey(kXScrambleLabel, nullptr, 0);
}

EngineStatus ScrambleStream(int sourceFd, ground::AtomicFileWriter& out, const ScrambleKey& key) {
    std::vector<unsigned char> chunk(kChunkBytes);
    std::uint64_t block = 0;
    for (;;) {
        const std::int64_t got = ReadFull(sourceFd, chunk.data(), chunk.size());
        if (got < 0) return SourceStatusForErrno(static_cast<int>(got));
        // Reached for an empty source, which writes nothing, and after a file whose length is a
        // multiple of the chunk size.
        if (got == 0) return EngineStatus::Ok;
        const auto n = static_cast<std::size_t>(got);
        crypto_stream_chacha20_xor_ic(chunk.data(), chunk.data(), n, kNonce, block, key.data());
        if (int rc = out.write(chunk.data(), n); rc < 0) return TargetStatusForErrno(rc);
        if (n < chunk.size()) return EngineStatus::Ok;
        // Moves on by 1024 blocks. This is exact because a partly filled chunk has already
        // returned above.
        block += kChunkBytes / 64;
    }
}

}  // namespace tavrin
