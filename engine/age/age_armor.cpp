#include "age_armor.h"

#include <algorithm>
#include <cstring>

#include "age_base64.h"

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

ReadResult ArmorReader::read(unsigned char* buffer, std::size_t n) {
    if (state_ == State::Failed) return {failure_, 0};
    if (state_ == State::Start) {
        const EngineStatus s = readBegin();
        if (s != EngineStatus::Ok) return fail(s);
        state_ = State::Body;
    }
    std::size_t done = 0;
    while (done < n) {
        if (pendingPos_ < pendingLen_) {
            const std::size_t take = std::min(n - done, pendingLen_ - pendingPos_);
            std::memcpy(buffer + done, pending_ + pendingPos_, take);
            pendingPos_ += take;
            done += take;
            continue;
        }
        if (state_ == State::Done) break;
        std::string_view line;
        std::size_t length = 0;
        EngineStatus s = nextLine(line, length);
        if (s != EngineStatus::Ok) return fail(s);
        if (line == kArmorEnd) {
            raw_.consume(length);
            s = readTrailer();
            if (s != EngineStatus::Ok) return fail(s);
            state_ = State::Done;
            break;
        }
        if (state_ == State::AfterLastLine || line.empty() || line.size() > kArmorColumns) {
            return fail(EngineStatus::ArmorInvalid);
        }
        const bool last = line.size() < kArmorColumns || line.back() == '=';
        std::optional<std::size_t> decoded;
        // Decode writes up to one byte past a line's 48 bytes.
        if (n - done >= kArmorLineBytes + 1) {
            decoded = base64::Decode(line, buffer + done, base64::Padding::Required);
            if (decoded) done += *decoded;
        } else {
            decoded = base64::Decode(line, pending_, base64::Padding::Required);
            if (decoded) {
                pendingPos_ = 0;
                pendingLen_ = *decoded;
            }
        }
        if (!decoded) return fail(EngineStatus::ArmorInvalid);
        raw_.consume(length);
        if (last) state_ = State::AfterLastLine;
    }
    return {EngineStatus::Ok, done};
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
    constexpr std::size_t kLineText = kArmorColumns + 1;
    if (lineLen_ > 0) {
        const std::size_t take = std::min(n, kArmorLineBytes - lineLen_);
        std::memcpy(line_ + lineLen_, data, take);
        lineLen_ += take;
        data += take;
        n -= take;
        if (lineLen_ < kArmorLineBytes) return EngineStatus::Ok;
        if (textLen_ + kLineText > text_.size()) {
            if (EngineStatus s = flush(); s != EngineStatus::Ok) return s;
        }
        encodeLine(line_, kArmorLineBytes);
        lineLen_ = 0;
    }
    while (n >= kArmorLineBytes) {
        if (textLen_ + kLineText > text_.size()) {
            if (EngineStatus s = flush(); s != EngineStatus::Ok) return s;
        }
        encodeLine(data, kArmorLineBytes);
        data += kArmorLineBytes;
        n -= kArmorLineBytes;
    }
    std::memcpy(line_, data, n);
    lineLen_ = n;
    return EngineStatus::Ok;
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
