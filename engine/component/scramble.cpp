/*
 * Scrambles files by XORing their bytes with a ChaCha20 stream. Both operations check for
 * shutdown, parse their argument, require the drive, derive a key and pass TransferFile a callback
 * that runs ScrambleStream on the opened source. ScrambleFile takes its key from the number pair
 * in its argument and uses one path as source and target; XScramble has one fixed key and two
 * paths. Errors come back as EngineStatus codes, with read and write failures mapped separately.
 */
#include "component/scramble.h"

#include <sodium.h>
#include <optional>
#include <string_view>
#include <vector>

#include "age_api/status.h"
#include "component/file_operations.h"
#include "component/real_engine.h"
#include "ground/file_io.h"

namespace tavrin {

namespace {

// The labels keep the keys of the two operations apart. Changing a label changes the key, so files
// scrambled before the change would no longer be restored.
constexpr std::string_view kScrambleFileLabel = "tavrin scramble-file v1";
constexpr std::string_view kXScrambleLabel = "tavrin xscramble v1";
// A multiple of the 64-byte ChaCha20 block, so each chunk starts on a block.
constexpr std::size_t kChunkBytes = 64 * 1024;
// Fixed, because undoing a scramble has to regenerate the same keystream from the key alone.
constexpr unsigned char kNonce[crypto_stream_chacha20_NONCEBYTES] = {};

ScrambleKey HashKey(std::string_view label, const unsigned char* extra, std::size_t extraSize) {
    ScrambleKey key{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, key.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label.data()),
                              label.size());
    // XScrambleKey has no extra bytes and passes a null pointer, so the update is skipped for it.
    if (extraSize > 0) crypto_generichash_update(&state, extra, extraSize);
    crypto_generichash_final(&state, key.data(), key.size());
    return key;
}

// Reads until the buffer is full or the file ends; bytes read or -errno.
std::int64_t ReadFull(int fd, unsigned char* buffer, std::size_t size) {
    // A single read may return fewer bytes than asked for. ScrambleStream takes a short chunk as
    // the end of the file, so the buffer has to be filled here.
    std::size_t filled = 0;
    while (filled < size) {
        const std::int64_t got = ground::io::Read(fd, buffer + filled, size - filled);
        if (got < 0) return got;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(filled);
}

}  // namespace

ScrambleKey ScrambleFileKey(std::int16_t first, std::int16_t second) {
    // The casts give negative numbers a defined byte pattern: -5 becomes 0xFFFB and is hashed as
    // FB FF. The order of the pair counts, so 1, 2 and 2, 1 hash different bytes.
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
        // Reached with an empty source, or when the length is an exact multiple of the chunk size.
        if (got == 0) return EngineStatus::Ok;
        const auto n = static_cast<std::size_t>(got);
        crypto_stream_chacha20_xor_ic(chunk.data(), chunk.data(), n, kNonce, block, key.data());
        if (int rc = out.write(chunk.data(), n); rc < 0) return TargetStatusForErrno(rc);
        if (n < chunk.size()) return EngineStatus::Ok;
        // A full chunk uses 65536 / 64 = 1024 blocks, so the second chunk starts at block 1024.
        // Restarting at 0 would repeat the keystream.
        block += kChunkBytes / 64;
    }
}

namespace {

// Reads one number text from the front of `text`, consuming it.
std::optional<std::int16_t> TakeNumber(std::u16string_view& text) {
    if (text.empty() || (text[0] != u' ' && text[0] != u'-')) return std::nullopt;
    const bool negative = text[0] == u'-';
    std::size_t i = 1;
    std::int32_t value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        // Index 0 holds the sign, so i is 6 at a sixth digit. Stopping there keeps value at 99999
        // or less, well inside 32 bits.
        if (i > 5) return std::nullopt;  // more than five digits cannot fit
        value = value * 10 + (text[i] - u'0');
        ++i;
    }
    const std::size_t digits = i - 1;
    if (digits == 0) return std::nullopt;
    if (digits > 1 && text[1] == u'0') return std::nullopt;  // leading zero
    if (negative && value == 0) return std::nullopt;         // "-0" is written " 0"
    // The negative range reaches one further: "-32768" passes, " 32768" does not.
    if (negative ? value > 32768 : value > 32767) return std::nullopt;
    // Consumed only on success; a refused number leaves the text as it was.
    text.remove_prefix(i);
    return static_cast<std::int16_t>(negative ? -value : value);
}

bool TakeColon(std::u16string_view& text) {
    if (text.empty() || text[0] != u':') return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

EngineStatus ParseScrambleArgument(std::u16string_view arg, ScrambleArgumentParts& parts) {
    std::u16string_view rest = arg;
    const auto first = TakeNumber(rest);
    if (!first || !TakeColon(rest)) return EngineStatus::BadArgument;
    const auto second = TakeNumber(rest);
    if (!second || !TakeColon(rest)) return EngineStatus::BadArgument;
    // The path is whatever follows the second separator, so its own drive colon stays in it. A
    // space anywhere in it is refused.
    if (rest.empty() || rest.find(u' ') != std::u16string_view::npos) {
        return EngineStatus::BadArgument;
    }
    // Filled in a local first, so the caller's parts stay unchanged on failure.
    ScrambleArgumentParts parsed;
    if (auto status = MapPathArgument(rest, parsed.path); status != EngineStatus::Ok) {
        return status;
    }
    parsed.first = *first;
    parsed.second = *second;
    parts = std::move(parsed);
    return EngineStatus::Ok;
}

std::int32_t RealEncryptionEngine::RunScrambleFile(EngineArg& arg) {
    return GuardedCall([&] {
        if (keys_.IsShutDown()) return EngineStatus::ShutDown;
        ScrambleArgumentParts parts;
        if (auto status = ParseScrambleArgument(arg, parts); status != EngineStatus::Ok) {
            return status;
        }
        if (!config_->drive) return config_->driveStatus;
        const ScrambleKey key = ScrambleFileKey(parts.first, parts.second);
        // Source and target are the same name here, which is why the rule is InPlace and not
        // Distinct.
        return TransferFile(*config_->drive, parts.path.name, parts.path.name, TargetRule::InPlace,
                            [&](const OpenedSource& source, ground::AtomicFileWriter& out) {
                                return ScrambleStream(source.fd.get(), out, key);
                            });
    });
}

std::int32_t RealEncryptionEngine::RunXScramble(EngineArg& arg) {
    return GuardedCall([&] {
        if (keys_.IsShutDown()) return EngineStatus::ShutDown;
        PathArgument source, target;
        if (auto status = ParseTwoPaths(arg, source, target); status != EngineStatus::Ok) {
            return status;
        }
        if (!config_->drive) return config_->driveStatus;
        const ScrambleKey key = XScrambleKey();
        return TransferFile(*config_->drive, source.name, target.name, TargetRule::Distinct,
                            [&](const OpenedSource& opened, ground::AtomicFileWriter& out) {
                                return ScrambleStream(opened.fd.get(), out, key);
                            });
    });
}

}  // namespace tavrin
