/*
 * Decrypts an age file, or a byte range of its plaintext, in two passes over the same descriptor:
 * the first reads what is wanted and drops it, the second reads it again and writes it to `out`.
 * The second pass starts after the first has returned success, so a failure found by the first
 * leaves `out` untouched. Input that open() accepts goes through ReadRange with a different Pass
 * each time; input it reports as NotSeekable is decrypted whole, twice, or refused when a range
 * was asked for.
 */
#include "cli/authenticated_first.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::cli {
namespace {

// Plaintext taken from the file per read: 16 chunks.
constexpr std::size_t kBatch = std::size_t{16} << 16;

enum class Pass { Authenticate, Write };

// Reports success for each piece, so the first decryption runs to the end and its status covers
// the whole file.
int Discard(void*, const unsigned char*, std::size_t) {
    return 0;
}

// Reads a descriptor from the start, whatever its offset, through pread.
struct FromStart {
    int fd;
    std::uint64_t offset = 0;
};
// The offset lives in FromStart and not in the descriptor, and moves only by what a successful
// read returned. A second FromStart over the same descriptor therefore begins at byte 0 with no
// seek.
int ReadFromStart(void* context, unsigned char* buffer, std::size_t capacity, std::size_t* length) {
    auto& from = *static_cast<FromStart*>(context);
    const int s = tavrin_fd_read_at(&from.fd, from.offset, buffer, capacity, length);
    if (s == TAVRIN_OK) from.offset += *length;
    return s;
}

// Plaintext bytes [begin, end) of the file, read in batches.
EngineStatus ReadRange(age::Seekable& file, std::uint64_t begin, std::uint64_t end, Pass pass,
                       int out) {
    std::vector<unsigned char> batch(kBatch);
    for (std::uint64_t offset = begin; offset < end;) {
        std::size_t done = 0;
        // The last batch is cut to what is left: for 1,500,000 bytes the first read may fill
        // 1,048,576 and the next at most 451,424, so nothing past `end` is written.
        const std::span<unsigned char> room(batch.data(),
                                            std::min<std::uint64_t>(kBatch, end - offset));
        if (const EngineStatus s = file.read(offset, room, done); s != EngineStatus::Ok) return s;
        // No bytes before `end` means the plaintext stopped early; without this check the loop
        // would ask for the same offset forever.
        if (done == 0) return EngineStatus::Truncated;
        if (pass == Pass::Write) {
            int fd = out;
            if (const int s = tavrin_fd_write(&fd, batch.data(), done); s != TAVRIN_OK) {
                return static_cast<EngineStatus>(s);
            }
        }
        // Moves by what was delivered, not by what was asked for, so a short read is continued and
        // not skipped over.
        offset += done;
    }
    return EngineStatus::Ok;
}

EngineStatus DecryptArmoredTwice(const age::Identities& ids, int in, int out) {
    FromStart first{in};
    if (const int s = tavrin_age_decrypt(ids.get(), ReadFromStart, &first, Discard, nullptr);
        s != TAVRIN_OK) {
        return static_cast<EngineStatus>(s);
    }
    FromStart second{in};
    return static_cast<EngineStatus>(
        tavrin_age_decrypt(ids.get(), ReadFromStart, &second, tavrin_fd_write, &out));
}

// Every chunk of the range authenticated, then its plaintext written.
EngineStatus ReadRangeTwice(age::Seekable& file, std::uint64_t begin, std::uint64_t end, int out) {
    if (const EngineStatus s = ReadRange(file, begin, end, Pass::Authenticate, out);
        s != EngineStatus::Ok) {
        return s;
    }
    return ReadRange(file, begin, end, Pass::Write, out);
}

}  // namespace

// Splits at the first dash: "100-199" gives 100 and 199, "100-" leaves `last` empty, and "-5" or
// "7-3" is refused. `out` may already hold the start when the end proves bad, so it counts only
// after true.
bool ParseRange(std::string_view text, ByteRange& out) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || dash == 0) return false;
    const auto number = [](std::string_view digits, std::uint64_t& value) {
        // from_chars takes no leading space or sign for an unsigned number and reports overflow in
        // `ec`; comparing `end` refuses trailing text, as in "12x".
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
    };
    std::uint64_t first = 0;
    if (!number(text.substr(0, dash), first)) return false;
    out = {first, std::nullopt};
    if (dash + 1 == text.size()) return true;
    std::uint64_t last = 0;
    if (!number(text.substr(dash + 1), last) || last < first) return false;
    out.last = last;
    return true;
}

EngineStatus DecryptAuthenticatedFirst(const age::Identities& ids, int in, int out) {
    struct stat st {};
    if (::fstat(in, &st) != 0) return EngineStatus::SourceUnreadable;
    age::Seekable file;
    const EngineStatus opened = file.open(ids, in, static_cast<std::uint64_t>(st.st_size));
    // Nothing has been written yet, so the whole file can still take the other path.
    if (opened == EngineStatus::NotSeekable) return DecryptArmoredTwice(ids, in, out);
    if (opened != EngineStatus::Ok) return opened;
    return ReadRangeTwice(file, 0, file.size(), out);
}

EngineStatus DecryptRangeAuthenticatedFirst(const age::Identities& ids, int in,
                                            const ByteRange& range, int out, std::string& error) {
    struct stat st {};
    if (::fstat(in, &st) != 0) return EngineStatus::SourceUnreadable;
    age::Seekable file;
    if (const EngineStatus s = file.open(ids, in, static_cast<std::uint64_t>(st.st_size));
        s != EngineStatus::Ok) {
        if (s == EngineStatus::NotSeekable) {
            error = "--range needs the binary form: this file is armored (decrypt it whole)";
        }
        return s;
    }
    // Byte 0 of an empty plaintext is let through: "0-" then gives an empty range and writes
    // nothing, where any other start at or past the end is an error.
    if (range.first >= file.size() && !(range.first == 0 && file.size() == 0)) {
        error = "the range starts at byte " + std::to_string(range.first) +
                ", past the plaintext's end (it has " + std::to_string(file.size()) + " bytes)";
        return EngineStatus::BadArgument;
    }
    // Turns the counted last byte into an exclusive end: 199 becomes 200, or 150 when the
    // plaintext has 150 bytes. Adding 1 cannot overflow, since `last` is below the size there.
    const std::uint64_t end =
        range.last && *range.last < file.size() ? *range.last + 1 : file.size();
    return ReadRangeTwice(file, range.first, end, out);
}

}  // namespace tavrin::cli
