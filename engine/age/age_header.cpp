#include "age/age_header.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "age/age_base64.h"
#include "age/age_hkdf.h"

namespace tavrin::age {
namespace {

constexpr std::size_t kBodyColumns = 64;
constexpr std::size_t kMaxLine = 16 * 1024;
constexpr std::size_t kMaxStanzas = 4096;

// One line without its LF. A missing LF, an over-long line or the end of the
// input is a malformed header.
EngineStatus ReadLine(BufferedSource& in, std::string& raw, std::string_view& line) {
    auto avail = in.available();
    const void* nl = std::memchr(avail.data(), '\n', std::min(avail.size(), kMaxLine));
    if (nl == nullptr && avail.size() < kMaxLine) {
        const EngineStatus s = in.fill(kMaxLine);
        if (s != EngineStatus::Ok) return s;
        avail = in.available();
        nl = std::memchr(avail.data(), '\n', std::min(avail.size(), kMaxLine));
    }
    if (nl == nullptr) return EngineStatus::NotAgeFile;
    const auto len = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - avail.data());
    if (raw.size() + len + 1 > kMaxHeaderSize) return EngineStatus::NotAgeFile;
    const std::size_t start = raw.size();
    raw.append(reinterpret_cast<const char*>(avail.data()), len + 1);
    in.consume(len + 1);
    line = std::string_view(raw).substr(start, len);
    return EngineStatus::Ok;
}

bool IsArgumentChar(char c) {
    return c >= 0x21 && c <= 0x7e;
}

bool SplitArguments(std::string_view text, std::vector<std::string>& out) {
    while (true) {
        const std::size_t sp = text.find(' ');
        const std::string_view arg = text.substr(0, sp);
        if (arg.empty() || !std::all_of(arg.begin(), arg.end(), IsArgumentChar)) return false;
        out.emplace_back(arg);
        if (sp == std::string_view::npos) return true;
        text.remove_prefix(sp + 1);
    }
}

// Appends the decoded line to body; false when not canonical.
bool DecodeBodyLine(std::string_view line, std::vector<unsigned char>& body) {
    const std::size_t at = body.size();
    body.resize(at + base64::DecodedMaxSize(line.size()));
    const auto n = base64::Decode(line, body.data() + at, base64::Padding::None);
    if (!n) return false;
    body.resize(at + *n);
    return true;
}

// The first line: this version, another version of the format, or not an age file.
EngineStatus CheckVersionLine(std::string_view line) {
    if (line == kVersionLine) return EngineStatus::Ok;
    constexpr std::string_view kPrefix = "age-encryption.org/";
    const bool otherVersion = line.size() > kPrefix.size() &&
                              line.substr(0, kPrefix.size()) == kPrefix &&
                              std::all_of(line.begin(), line.end(), IsArgumentChar);
    return otherVersion ? EngineStatus::UnsupportedVersion : EngineStatus::NotAgeFile;
}

// The "---" line that ends the header: the MAC kept, and the MAC's input cut
// to end with "---".
EngineStatus TakeMacLine(std::string_view line, Header& header) {
    // "--- " and exactly the canonical encoding of 32 bytes.
    if (line.size() != 4 + 43 || line[3] != ' ') return EngineStatus::NotAgeFile;
    unsigned char mac[base64::DecodedMaxSize(43)];
    const auto n = base64::Decode(line.substr(4), mac, base64::Padding::None);
    if (!n || *n != kMacSize) return EngineStatus::NotAgeFile;
    std::memcpy(header.mac.data(), mac, kMacSize);
    if (header.stanzas.empty()) return EngineStatus::NotAgeFile;
    // The MAC covers the header up to and including "---".
    std::string& raw = header.macInput;
    raw.resize(raw.size() - line.size() - 1 + 3);
    return EngineStatus::Ok;
}

// One stanza from its "-> " line (already read) through its last body line.
EngineStatus ReadStanza(BufferedSource& in, std::string_view line, Header& header) {
    if (line.substr(0, 3) != "-> " || header.stanzas.size() >= kMaxStanzas) {
        return EngineStatus::NotAgeFile;
    }
    Stanza stanza;
    std::vector<std::string> args;
    if (!SplitArguments(line.substr(3), args)) return EngineStatus::NotAgeFile;
    stanza.type = std::move(args.front());
    stanza.args.assign(std::make_move_iterator(args.begin() + 1),
                       std::make_move_iterator(args.end()));
    // Body lines: full ones of 64 columns, ended by a shorter (maybe empty) one.
    while (true) {
        const EngineStatus s = ReadLine(in, header.macInput, line);
        if (s != EngineStatus::Ok) return s;
        if (line.size() > kBodyColumns || !DecodeBodyLine(line, stanza.body)) {
            return EngineStatus::NotAgeFile;
        }
        if (line.size() < kBodyColumns) break;
    }
    header.stanzas.push_back(std::move(stanza));
    return EngineStatus::Ok;
}

}  // namespace

EngineStatus ReadHeader(BufferedSource& in, Header& header) {
    header = Header{};
    std::string_view line;
    // A short first look, so large files of another kind are refused quickly.
    EngineStatus s = in.fill(256);
    if (s != EngineStatus::Ok) return s;
    s = ReadLine(in, header.macInput, line);
    if (s != EngineStatus::Ok) return s;
    if (s = CheckVersionLine(line); s != EngineStatus::Ok) return s;
    while (true) {
        s = ReadLine(in, header.macInput, line);
        if (s != EngineStatus::Ok) return s;
        if (line.substr(0, 3) == "---") return TakeMacLine(line, header);
        if (s = ReadStanza(in, line, header); s != EngineStatus::Ok) return s;
    }
}

std::string FormatHeaderForMac(const std::vector<Stanza>& stanzas) {
    std::string text(kVersionLine);
    text += '\n';
    for (const Stanza& st : stanzas) {
        text += "-> ";
        text += st.type;
        for (const std::string& arg : st.args) {
            text += ' ';
            text += arg;
        }
        text += '\n';
        const std::string body =
            base64::Encode(st.body.data(), st.body.size(), base64::Padding::None);
        // A body that fills its last line exactly still needs the empty final line.
        for (std::size_t at = 0;; at += kBodyColumns) {
            const std::size_t len = std::min(kBodyColumns, body.size() - at);
            text.append(body, at, len);
            text += '\n';
            if (len < kBodyColumns) break;
        }
    }
    text += "---";
    return text;
}

std::string CompleteHeader(const std::string& macInput, const unsigned char mac[kMacSize]) {
    std::string text = macInput;
    text += ' ';
    text += base64::Encode(mac, kMacSize, base64::Padding::None);
    text += '\n';
    return text;
}

bool ComputeHeaderMac(std::span<const unsigned char> fileKey, std::string_view macInput,
                      unsigned char mac[kMacSize]) {
    SecureBuffer macKey = SecureBuffer::TryAllocate(32);
    if (macKey.empty()) return false;
    HkdfSha256(fileKey, {}, "header", macKey.bytes());
    HmacSha256(macKey.bytes(),
               {reinterpret_cast<const unsigned char*>(macInput.data()), macInput.size()}, mac);
    return true;
}

EngineStatus VerifyHeaderMac(const Header& header, std::span<const unsigned char> fileKey) {
    unsigned char mac[kMacSize];
    if (!ComputeHeaderMac(fileKey, header.macInput, mac)) return EngineStatus::OutOfMemory;
    const bool same = sodium_memcmp(mac, header.mac.data(), kMacSize) == 0;
    return same ? EngineStatus::Ok : EngineStatus::HeaderMacMismatch;
}

}  // namespace tavrin::age
