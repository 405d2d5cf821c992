#include "age/age_armor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "age/age_header.h"
#include "age/base64_avx2.h"
#include "age/base64_avx512.h"

namespace tavrin::age {
namespace {

// Longest line worth looking at: 64 columns, CR, LF and some slack.
constexpr std::size_t kLineLimit = 80;
constexpr std::size_t kTextBuffer = 96 * 1024;
constexpr std::string_view kVersionPrefix = "age-encryption.org/";

// Length of the whitespace character that starts `text` (UTF-8), or 0. The
// characters of Unicode's White_Space property, as age takes them around the
// armor: ASCII's six, NEL, no-break space and the wide spaces.
std::size_t SpaceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = b(0);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xc2 && text.size() >= 2) return b(1) == 0x85 || b(1) == 0xa0 ? 2 : 0;
    if (text.size() < 3) return 0;
    if (c == 0xe1) return b(1) == 0x9a && b(2) == 0x80 ? 3 : 0;  // U+1680
    if (c == 0xe3) return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;  // U+3000
    if (c != 0xe2) return 0;
    const unsigned int low = (unsigned{b(1)} << 8) | b(2);
    const bool wide = (low >= 0x8080 && low <= 0x808a) ||                 // U+2000 to U+200A
                      low == 0x80a8 || low == 0x80a9 || low == 0x80af ||  // U+2028, 2029, 202F
                      low == 0x819f;                                      // U+205F
    return wide ? 3 : 0;
}

// Bytes of whitespace at the front of `text`, counting at most `limit`
// bytes; returns limit + 1 when there are more.
std::size_t SpaceRun(std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    while (i <= limit) {
        const std::size_t n = SpaceLength(text.substr(i));
        if (n == 0) break;
        i += n;
    }
    return std::min(i, limit + 1);
}

std::string_view AsText(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

EngineStatus DetectArmor(BufferedSource& raw, bool& armored) {
    armored = false;
    constexpr std::size_t kLook = 4096;
    const EngineStatus s = raw.fill(kLook);
    if (s != EngineStatus::Ok) return s;
    const auto avail = raw.available();
    const std::size_t i = SpaceRun(AsText(avail), avail.size());
    // A dash starts armor; so does a begin marker near the front, so that
    // armor behind stray text is reported as broken armor.
    const std::string_view front = AsText(avail.first(std::min(avail.size(), kLook)));
    armored = (i < avail.size() && avail[i] == '-') ||
              (front.substr(0, kVersionPrefix.size()) != kVersionPrefix &&
               front.find(kArmorBegin) != std::string_view::npos);
    return EngineStatus::Ok;
}

ReadResult ArmorReader::fail(EngineStatus status) {
    state_ = State::Failed;
    failure_ = status;
    return {status, 0};
}

EngineStatus ArmorReader::readBegin() {
    const EngineStatus s = raw_.fill(kArmorMaxWhitespace + kArmorBegin.size() + 2);
    if (s != EngineStatus::Ok) return s;
    const std::string_view text = AsText(raw_.available());
    std::size_t i = SpaceRun(text, kArmorMaxWhitespace);
    if (i > kArmorMaxWhitespace) return EngineStatus::ArmorInvalid;
    if (text.substr(i, kArmorBegin.size()) != kArmorBegin) return EngineStatus::ArmorInvalid;
    i += kArmorBegin.size();
    // The marker line ends right after the marker, in LF or CRLF.
    if (text.substr(i, 1) == "\r") ++i;
    if (text.substr(i, 1) != "\n") return EngineStatus::ArmorInvalid;
    raw_.consume(i + 1);
    return EngineStatus::Ok;
}

EngineStatus ArmorReader::nextLine(std::string_view& line, std::size_t& length) {
    auto avail = raw_.available();
    const void* nl = std::memchr(avail.data(), '\n', std::min(avail.size(), kLineLimit));
    if (nl == nullptr && avail.size() < kLineLimit) {
        const EngineStatus s = raw_.fill(kLineLimit);
        if (s != EngineStatus::Ok) return s;
        avail = raw_.available();
        nl = std::memchr(avail.data(), '\n', std::min(avail.size(), kLineLimit));
    }
    std::size_t len;
    if (nl != nullptr) {
        len = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - avail.data());
        length = len + 1;
    } else if (avail.size() >= kLineLimit || avail.empty()) {
        return EngineStatus::ArmorInvalid;  // over-long line, or input ends inside the armor
    } else {
        len = avail.size();  // the last line may lack its line end
        length = len;
    }
    line = AsText(avail.first(len));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return EngineStatus::Ok;
}

EngineStatus ArmorReader::readTrailer() {
    const EngineStatus s = raw_.fill(kArmorMaxWhitespace + 1);
    if (s != EngineStatus::Ok) return s;
    const std::string_view text = AsText(raw_.available());
    if (text.size() > kArmorMaxWhitespace || SpaceRun(text, text.size()) != text.size()) {
        return EngineStatus::ArmorInvalid;
    }
    raw_.consume(text.size());
    return EngineStatus::Ok;
}

EngineStatus ArmorReader::nextBodyLine(std::string_view& line) {
    line = {};
    if (state_ == State::Failed) return failure_;
    if (state_ == State::Start) {
        if (EngineStatus s = readBegin(); s != EngineStatus::Ok) return fail(s).status;
        state_ = State::Body;
    }
    if (state_ == State::Done) return EngineStatus::Ok;
    std::size_t length = 0;
    if (EngineStatus s = nextLine(line, length); s != EngineStatus::Ok) return fail(s).status;
    if (line == kArmorEnd) {
        line = {};
        raw_.consume(length);
        if (EngineStatus s = readTrailer(); s != EngineStatus::Ok) return fail(s).status;
        state_ = State::Done;
        return EngineStatus::Ok;
    }
    if (state_ == State::AfterLastLine || line.empty() || line.size() > kArmorColumns) {
        line = {};
        return fail(EngineStatus::ArmorInvalid).status;
    }
    // Only the last line may be short or padded.
    if (line.size() < kArmorColumns || line.back() == '=') state_ = State::AfterLastLine;
    raw_.consume(length);  // the bytes stay in the buffer until the next fill
    ++linesRead_;
    return EngineStatus::Ok;
}

ReadResult ArmorReader::read(unsigned char* buffer, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (pendingPos_ < pendingLen_) {
            const std::size_t take = std::min(n - done, pendingLen_ - pendingPos_);
            std::memcpy(buffer + done, pending_ + pendingPos_, take);
            pendingPos_ += take;
            done += take;
            continue;
        }
        if (state_ == State::Body) {
            done += decodeFullLines((n - done - 1) / kArmorLineBytes, buffer + done);
            if (done == n) break;
        }
        std::string_view line;
        if (EngineStatus s = nextBodyLine(line); s != EngineStatus::Ok) return {s, 0};
        if (line.empty()) break;  // the end marker
        if (keep_ == KeepLines::ForText) kept_.append(line);
        // Decode writes up to one byte past a line's 48 bytes.
        const bool direct = n - done >= kArmorLineBytes + 1;
        const auto decoded =
            base64::Decode(line, direct ? buffer + done : pending_, base64::Padding::Required);
        if (!decoded) return fail(EngineStatus::ArmorInvalid);
        if (direct) {
            done += *decoded;
        } else {
            pendingPos_ = 0;
            pendingLen_ = *decoded;
        }
    }
    return {EngineStatus::Ok, done};
}

// The quick way through the bulk of the text: full 64-column lines ending in
// LF or CRLF, already in the buffer, copied without their line ends. A line
// holding anything but base64 characters is left to the decoder to refuse;
// everything else (a short or padded line, the end marker, a line the buffer
// cuts) to nextBodyLine(). Returns the lines taken, at most `most`.
namespace {

// The bytes a full 64-column line at `p` takes with its LF or CRLF, or 0
// when no line end follows its 64th column. The caller has made sure that
// `p` holds at least a full line and two bytes more.
std::size_t FullLineLength(const unsigned char* p) {
    if (p[kArmorColumns] == '\n') return kArmorLineText;
    if (p[kArmorColumns] == '\r' && p[kArmorColumns + 1] == '\n') return kArmorLineText + 1;
    return 0;
}

// Copies one line's text into a batch. The batch goes to a worker on another
// core, which decodes it there: stores that bypass this core's cache (where
// the target allows) spare each line the round trip of fetching the
// worker's copy of its cache lines first, which made this copy the slowest
// step of armored decryption.
class LineCopier {
  public:
    explicit LineCopier(char* out) : streaming_(CanStream(out)) {}
    ~LineCopier() {
#if defined(__SSE2__)
        if (streaming_) _mm_sfence();  // the batch is handed over after this
#endif
    }
    LineCopier(const LineCopier&) = delete;
    LineCopier& operator=(const LineCopier&) = delete;

    void copy(char* to, const unsigned char* from) const {
#if defined(__SSE2__)
        if (streaming_) {
            for (std::size_t i = 0; i < kArmorColumns; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
                _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), v);
            }
            return;
        }
#endif
        std::memcpy(to, from, kArmorColumns);
    }

  private:
    // Lines are kArmorColumns apart, so the first one's alignment holds for all.
    static bool CanStream(const char* out) {
#if defined(__SSE2__)
        static_assert(kArmorColumns % 16 == 0);
        return reinterpret_cast<std::uintptr_t>(out) % 16 == 0;
#else
        (void)out;
        return false;
#endif
    }

    const bool streaming_;
};

}  // namespace

// Full lines as takeFullLines() finds them, each decoded straight into `out`
// (room for `most` lines' bytes and one more byte); a line that does not
// decode is left to read()'s general way, which refuses it.
std::size_t ArmorReader::decodeFullLines(std::size_t most, unsigned char* out) {
    const auto avail = raw_.available();
    const unsigned char* p = avail.data();
    std::size_t left = avail.size();
    std::size_t lines = 0;
    if (base64::HasAvx2()) {
        std::size_t taken = 0;
        lines = base64::HasAvx512Vbmi() ? base64::avx512::DecodeLinesOf64(p, left, most, out, taken)
                                        : base64::avx2::DecodeLinesOf64(p, left, most, out, taken);
        if (keep_ == KeepLines::ForText) keepLinesOf(p, taken);
        p += taken;
        left -= taken;
    }
    while (lines < most && left >= kArmorLineText + 1 && p[kArmorColumns - 1] != '=') {
        const std::size_t length = FullLineLength(p);
        if (length == 0) break;
        const std::string_view line = AsText({p, kArmorColumns});
        if (base64::Decode(line, out + lines * kArmorLineBytes, base64::Padding::Required) !=
            kArmorLineBytes) {
            break;
        }
        if (keep_ == KeepLines::ForText) kept_.append(line);
        p += length;
        left -= length;
        ++lines;
    }
    raw_.consume(avail.size() - left);
    linesRead_ += lines;
    return lines * kArmorLineBytes;
}

// Keeps the text of the full lines in `text` (each with its LF or CRLF).
void ArmorReader::keepLinesOf(const unsigned char* text, std::size_t length) {
    for (std::size_t at = 0; at < length;) {
        kept_.append(AsText({text + at, kArmorColumns}));
        at += FullLineLength(text + at);
    }
}

std::size_t ArmorReader::takeFullLines(std::uint64_t most, char* out) {
    const auto avail = raw_.available();
    const unsigned char* p = avail.data();
    std::size_t left = avail.size();
    std::size_t lines = 0;
    const LineCopier copier(out);
    while (lines < most && left >= kArmorLineText + 1 && p[kArmorColumns - 1] != '=') {
        const std::size_t length = FullLineLength(p);
        if (length == 0) break;
        copier.copy(out + lines * kArmorColumns, p);
        p += length;
        left -= length;
        ++lines;
    }
    raw_.consume(avail.size() - left);
    linesRead_ += lines;
    return lines;
}

EngineStatus ArmorReader::takeText(std::uint64_t first, std::uint64_t end, char* out,
                                   std::size_t& length, ArmorEnd& ended) {
    length = 0;
    if (first < keptFirst_ || first > linesRead_) return EngineStatus::Internal;
    std::uint64_t line = first;
    // Lines read before: from what was kept of them.
    for (; line < end && line < linesRead_; ++line) {
        const std::size_t at = static_cast<std::size_t>(line - keptFirst_) * kArmorColumns;
        const std::size_t n = std::min(kArmorColumns, kept_.size() - at);
        std::memcpy(out + length, kept_.data() + at, n);
        length += n;
    }
    std::string_view text;
    for (; line < end; ++line) {
        if (state_ == State::Body) {
            const std::size_t full = takeFullLines(end - line, out + length);
            line += full;
            length += full * kArmorColumns;
            if (line == end) break;
        }
        if (EngineStatus s = nextBodyLine(text); s != EngineStatus::Ok) return s;
        if (text.empty()) break;
        std::memcpy(out + length, text.data(), text.size());
        length += text.size();
    }
    ended = state_ == State::Done ? ArmorEnd::Reached : ArmorEnd::NotYet;
    if (keep_ == KeepLines::ForText) keepFrom(line, out, length);
    return EngineStatus::Ok;
}

// Forgets the kept lines before the one ahead of `next`, the last line just
// copied, which the next batch may share; the lines after it stay kept.
void ArmorReader::keepFrom(std::uint64_t next, const char* out, std::size_t length) {
    if (next == 0 || length == 0) return;
    if (next <= linesRead_ && next - 1 >= keptFirst_ && next - 1 < keptFirst_ + keptLines()) {
        kept_.erase(0, static_cast<std::size_t>(next - 1 - keptFirst_) * kArmorColumns);
    } else {
        const std::size_t rest = length % kArmorColumns;
        const std::size_t last = rest == 0 ? kArmorColumns : rest;
        kept_.assign(out + length - last, last);
    }
    keptFirst_ = next - 1;
}

ArmorWriter::ArmorWriter(PatchableSink& out, std::size_t retainBytes)
    : out_(out),
      retainLimit_((retainBytes + kArmorLineBytes - 1) / kArmorLineBytes * kArmorLineBytes),
      text_(kTextBuffer) {
    retained_.reserve(retainLimit_);
}

EngineStatus ArmorWriter::start() {
    std::memcpy(text_.data(), kArmorBegin.data(), kArmorBegin.size());
    text_[kArmorBegin.size()] = '\n';
    textLen_ = kArmorBegin.size() + 1;
    return EngineStatus::Ok;
}

void ArmorWriter::encodeLine(const unsigned char* bytes, std::size_t n) {
    const std::size_t len = base64::EncodedSize(n, base64::Padding::Required);
    base64::Encode(bytes, n, text_.data() + textLen_, base64::Padding::Required);
    textLen_ += len;
    text_[textLen_++] = '\n';
}

EngineStatus ArmorWriter::flush() {
    if (textLen_ == 0) return EngineStatus::Ok;
    const EngineStatus s =
        out_.write(reinterpret_cast<const unsigned char*>(text_.data()), textLen_);
    textLen_ = 0;
    return s;
}

EngineStatus ArmorWriter::write(const unsigned char* data, std::size_t n) {
    if (finished_) return EngineStatus::Internal;
    if (total_ < retainLimit_) {
        const std::size_t keep = std::min<std::uint64_t>(n, retainLimit_ - total_);
        retained_.insert(retained_.end(), data, data + keep);
    }
    total_ += n;
    if (lineLen_ > 0) {
        const std::size_t take = std::min(n, kArmorLineBytes - lineLen_);
        std::memcpy(line_ + lineLen_, data, take);
        lineLen_ += take;
        data += take;
        n -= take;
        if (lineLen_ < kArmorLineBytes) return EngineStatus::Ok;
        if (textLen_ + kArmorLineText > text_.size()) {
            if (EngineStatus s = flush(); s != EngineStatus::Ok) return s;
        }
        encodeLine(line_, kArmorLineBytes);
        lineLen_ = 0;
    }
    while (n >= kArmorLineBytes) {
        if (textLen_ + kArmorLineText > text_.size()) {
            if (EngineStatus s = flush(); s != EngineStatus::Ok) return s;
        }
        const std::size_t lines =
            std::min(n / kArmorLineBytes, (text_.size() - textLen_) / kArmorLineText);
        EncodeLines(data, lines, text_.data() + textLen_);
        textLen_ += lines * kArmorLineText;
        data += lines * kArmorLineBytes;
        n -= lines * kArmorLineBytes;
    }
    std::memcpy(line_, data, n);
    lineLen_ = n;
    return EngineStatus::Ok;
}

void EncodeLines(const unsigned char* data, std::size_t lines, char* text) {
    if (base64::HasAvx512Vbmi()) {
        base64::avx512::EncodeLinesOf48(data, lines, text);
        return;
    }
    if (base64::HasAvx2()) {
        base64::avx2::EncodeLinesOf48(data, lines, text);
        return;
    }
    for (std::size_t i = 0; i < lines; ++i) {
        base64::Encode(data + i * kArmorLineBytes, kArmorLineBytes, text + i * kArmorLineText,
                       base64::Padding::Required);
        text[i * kArmorLineText + kArmorColumns] = '\n';
    }
}

EngineStatus ArmorWriter::writeLines(const char* text, std::size_t lines) {
    if (finished_ || lineLen_ != 0 || total_ < retainLimit_) return EngineStatus::Internal;
    if (EngineStatus s = flush(); s != EngineStatus::Ok) return s;
    total_ += lines * kArmorLineBytes;
    return out_.write(reinterpret_cast<const unsigned char*>(text), lines * kArmorLineText);
}

EngineStatus ArmorWriter::finish() {
    if (finished_) return EngineStatus::Internal;
    constexpr std::size_t kTail = kArmorColumns + 1 + kArmorEnd.size() + 1;
    if (textLen_ + kTail > text_.size()) {
        if (EngineStatus s = flush(); s != EngineStatus::Ok) return s;
    }
    if (lineLen_ > 0) encodeLine(line_, lineLen_);
    std::memcpy(text_.data() + textLen_, kArmorEnd.data(), kArmorEnd.size());
    textLen_ += kArmorEnd.size();
    text_[textLen_++] = '\n';
    finished_ = true;
    return flush();
}

EngineStatus ArmorWriter::patch(std::uint64_t offset, const unsigned char* data, std::size_t n) {
    if (!finished_ || offset > retained_.size() || n > retained_.size() - offset) {
        return EngineStatus::Internal;
    }
    if (n == 0) return EngineStatus::Ok;
    std::memcpy(retained_.data() + offset, data, n);
    const std::size_t firstLine = offset / kArmorLineBytes;
    const std::size_t lastLine = (offset + n - 1) / kArmorLineBytes;
    char text[kArmorColumns];
    for (std::size_t k = firstLine; k <= lastLine; ++k) {
        const std::size_t from = k * kArmorLineBytes;
        const std::size_t len = std::min<std::uint64_t>(kArmorLineBytes, total_ - from);
        base64::Encode(retained_.data() + from, len, text, base64::Padding::Required);
        const std::uint64_t at = kArmorBegin.size() + 1 + k * (kArmorColumns + 1);
        const EngineStatus s = out_.patch(at, reinterpret_cast<const unsigned char*>(text),
                                          base64::EncodedSize(len, base64::Padding::Required));
        if (s != EngineStatus::Ok) return s;
    }
    return EngineStatus::Ok;
}

}  // namespace tavrin::age
