/*
 * Reads and writes the text header of an age file, and wraps or recovers the file key its stanzas
 * carry. Reading keeps the raw lines in Header::macInput while it parses, so that the MAC is later
 * checked over the very bytes that were read. Writing has the recipients wrap the key into
 * stanzas, formats them and closes the text with a MAC whose key is derived from the file key. A
 * parsed header is therefore unproven until an identity has yielded that key. The base64 codec at
 * the top serves both directions.
 */
#include "age/age_header.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "age/base64_avx2.h"
#include "age/cpu_features.h"
#include "crypto/hkdf.h"

namespace tavrin::age::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Valid table entries use only the low 24 bits, so the top byte is free as a mark. All lookups are
// ORed together and tested against it once at the end, without a branch for each quad.
constexpr std::uint32_t kBad = 0xff000000u;

// Two output characters for every 12-bit value: two lookups per 3 input bytes.
struct PairTable {
    std::array<std::uint16_t, 4096> pairs{};
    constexpr PairTable() {
        for (unsigned v = 0; v < 4096; ++v) {
            const auto hi = static_cast<std::uint8_t>(kAlphabet[v >> 6]);
            const auto lo = static_cast<std::uint8_t>(kAlphabet[v & 63]);
            // Stored in memory order (first character first) for a 2-byte copy.
            pairs[v] = static_cast<std::uint16_t>(hi | (lo << 8));
        }
    }
};

// Four tables, each holding a character's 6 bits already shifted into place,
// or kBad for characters outside the alphabet (including '=').
struct DecodeTables {
    std::array<std::uint32_t, 256> t0{}, t1{}, t2{}, t3{};
    constexpr DecodeTables() {
        for (unsigned c = 0; c < 256; ++c) {
            // Every byte value starts as bad; the loop below then overwrites just the 64 of the
            // alphabet.
            t0[c] = t1[c] = t2[c] = t3[c] = kBad;
        }
        for (unsigned i = 0; i < 64; ++i) {
            const auto c = static_cast<std::uint8_t>(kAlphabet[i]);
            // For TWFu the values are 19, 22, 5 and 46: 0x4c0000 | 0x016000 | 0x000140 | 0x00002e
            // = 0x4d616e, the bytes of Man from the highest down.
            t0[c] = i << 18;
            t1[c] = i << 12;
            t2[c] = i << 6;
            t3[c] = i;
        }
    }
};

constexpr DecodeTables kDecode{};

// The same tables with each character's bits already placed where its three
// output bytes sit in memory on a little-endian machine, so a quad becomes
// one 4-byte store (the fourth byte is overwritten by the next quad).
struct StoreTables {
    std::array<std::uint32_t, 256> t0{}, t1{}, t2{}, t3{};
    constexpr StoreTables() {
        for (unsigned c = 0; c < 256; ++c) {
            t0[c] = t1[c] = t2[c] = t3[c] = kBad;
        }
        for (unsigned i = 0; i < 64; ++i) {
            const auto c = static_cast<std::uint8_t>(kAlphabet[i]);
            t0[c] = i << 2;
            // The second character straddles two bytes: its top 2 bits end byte 0 and its low 4
            // bits begin byte 1. For W (22) that is 0x6001, which with 0x4c from T gives 0x604d,
            // in memory 4d 60.
            t1[c] = (i >> 4) | ((i & 0x0f) << 12);
            // The third character's top 4 bits end byte 1 and its low 2 bits begin byte 2. For F
            // (5) that is 0x400100; with u (46) as 0x2e0000 the word becomes 0x6e614d, stored as
            // 4d 61 6e.
            t2[c] = ((i >> 2) << 8) | ((i & 0x03) << 22);
            t3[c] = i << 16;
        }
    }
};

constexpr StoreTables kStore{};
constexpr PairTable kPairs{};

inline void StorePair(char* out, unsigned v) {
    // A copy rather than a 16-bit assignment, because out may have any alignment.
    std::memcpy(out, &kPairs.pairs[v], 2);
}

// The pair and store tables are laid out for little-endian machines; others
// take the character-by-character loops.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

}  // namespace

// glibc's loader has read the processor's features already; GCC's own check
// would link a start-up routine that asks the processor again in every
// process (each question a trap to the hypervisor on a virtual machine).
bool HasAvx2() {
    return CPU_FEATURE_ACTIVE(AVX2);
}

bool HasAvx512Vbmi() {
    return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
           CPU_FEATURE_ACTIVE(AVX512_VBMI);
}

std::size_t EncodedSize(std::size_t n, Padding padding) {
    // For 32 bytes this is 40, with 2 left over: 43 characters unpadded, as in the MAC line, or 44
    // padded.
    const std::size_t full = (n / 3) * 4;
    const std::size_t rest = n % 3;
    if (rest == 0) return full;
    return full + (padding == Padding::Required ? 4 : rest + 1);
}

void Encode(const unsigned char* in, std::size_t n, char* out, Padding padding) {
    constexpr bool fast = kLittleEndian;
    std::size_t i = 0;
    if (n >= avx2::kBlockBytes && HasAvx2()) {
        // The result counts input bytes taken. It has to be a multiple of 3 for the output step
        // below to be exact; the loops after it carry on from i.
        i = avx2::EncodeBlocks(in, n, out);
        out += i / 3 * 4;
    }
    if (fast) {
        for (; i + 3 <= n; i += 3, out += 4) {
            // Man is 0x4d616e: the upper 12 bits, 0x4d6, hold 19 and 22 (T and W), the lower 12,
            // 0x16e, hold 5 and 46 (F and u).
            const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
            StorePair(out, v >> 12);
            StorePair(out + 2, v & 0xfff);
        }
    } else {
        for (; i + 3 <= n; i += 3, out += 4) {
            const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
            out[0] = kAlphabet[v >> 18];
            out[1] = kAlphabet[(v >> 12) & 63];
            out[2] = kAlphabet[(v >> 6) & 63];
            out[3] = kAlphabet[v & 63];
        }
    }
    const std::size_t rest = n - i;
    if (rest == 0) return;
    // The bits that no input byte fills stay zero, as Decode demands of a tail. A single M gives
    // 0x4d0000, so the values 19 and 16: TQ, or TQ== with padding.
    unsigned v = unsigned{in[i]} << 16;
    if (rest == 2) v |= unsigned{in[i + 1]} << 8;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) {
        out[2] = kAlphabet[(v >> 6) & 63];
        if (padding == Padding::Required) out[3] = '=';
    } else if (padding == Padding::Required) {
        out[2] = '=';
        out[3] = '=';
    }
}

std::string Encode(const unsigned char* in, std::size_t n, Padding padding) {
    std::string text(EncodedSize(n, padding), '\0');
    Encode(in, n, text.data(), padding);
    return text;
}

namespace {

// The length of the text without its padding, or nothing when its length or
// padding is wrong for `padding`.
std::optional<std::size_t> UnpaddedLength(const unsigned char* s, std::size_t len,
                                          Padding padding) {
    // At most two padding characters come off: TWE= leaves 3 characters and TQ== leaves 2. Of four
    // equals signs two remain, and they fail in the tables. Empty text passes with length 0.
    if (padding == Padding::Required) {
        if (len % 4 != 0) return std::nullopt;
        // Strip the padding of the last quad; what is left must be a valid
        // unpadded tail of 2 or 3 characters.
        if (len >= 4 && s[len - 1] == '=') len -= s[len - 2] == '=' ? 2 : 1;
        return len;
    }
    // One character left over carries only 6 bits, too few for a byte. Padding is not stripped in
    // this mode, so an equals sign fails as a character outside the alphabet.
    if (len % 4 == 1) return std::nullopt;
    return len;
}

}  // namespace

// Bytes are written to out before the text has been judged as a whole. After nullopt, out may hold
// part of a result, which the caller must drop.
std::optional<std::size_t> Decode(std::string_view text, unsigned char* out, Padding padding) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::optional<std::size_t> unpadded = UnpaddedLength(s, text.size(), padding);
    if (!unpadded) return std::nullopt;
    const std::size_t len = *unpadded;

    const std::size_t quads = (len - (len % 4)) / 4;
    std::uint32_t bad = 0;
    unsigned char* o = out;
    std::size_t q = 0;
    // The full quads hold no padding: whole blocks of them go through AVX2,
    // up to the first that is not all alphabet, which the loops below judge.
    if (quads * 4 >= avx2::kBlockChars && HasAvx2()) {
        // The result counts characters taken; it must come in whole quads for the three steps
        // below to stay in line with each other.
        const std::size_t done = avx2::DecodeBlocks(s, quads * 4, o);
        q = done / 4;
        s += done;
        o += done / 4 * 3;
    }
    constexpr bool fast = kLittleEndian;
    // The last quad is kept for the exact loop, because its fourth byte would land past the
    // output. Eight characters make 6 bytes: the store for the first quad fills bytes 0 to 3, but
    // one for the second would reach byte 6.
    if (fast && quads > 1) {
        // All but the last quad: one store each, writing one byte ahead.
        for (; q + 1 < quads; ++q, s += 4, o += 3) {
            const std::uint32_t v =
                kStore.t0[s[0]] | kStore.t1[s[1]] | kStore.t2[s[2]] | kStore.t3[s[3]];
            bad |= v;
            std::memcpy(o, &v, 4);
        }
    }
    for (; q < quads; ++q, s += 4, o += 3) {
        const std::uint32_t v =
            kDecode.t0[s[0]] | kDecode.t1[s[1]] | kDecode.t2[s[2]] | kDecode.t3[s[3]];
        bad |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    if (len % 4 == 2) {
        // Two characters carry 12 bits for one byte. TQ gives 0x4d0000 and passes; TR gives
        // 0x4d1000, whose low bits are not zero, and is refused. Otherwise several texts would
        // decode to the same byte.
        const std::uint32_t v = kDecode.t0[s[0]] | kDecode.t1[s[1]];
        bad |= v | ((v & 0xffff) ? kBad : 0);  // 4 unused bits must be zero
        *o++ = static_cast<unsigned char>(v >> 16);
    } else if (len % 4 == 3) {
        const std::uint32_t v = kDecode.t0[s[0]] | kDecode.t1[s[1]] | kDecode.t2[s[2]];
        bad |= v | ((v & 0xff) ? kBad : 0);  // 2 unused bits must be zero
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o += 2;
    }
    // The one verdict for all the steps above, including the nonzero tail bits, which were folded
    // into the same mark.
    if (bad & kBad) return std::nullopt;
    return static_cast<std::size_t>(o - out);
}

}  // namespace tavrin::age::base64

namespace tavrin::age {
namespace {

constexpr std::size_t kBodyColumns = 64;
// Counts the LF too, as only this many bytes are searched for it.
constexpr std::size_t kMaxLine = 16 * 1024;

// One line without its LF. A missing LF, an over-long line or the end of the
// input is a malformed header; a header growing past kMaxHeaderSize is refused
// as too large (the one limit: the stanzas' count follows from it).
EngineStatus ReadLine(BufferedSource& in, std::string& raw, std::string_view& line) {
    auto avail = in.available();
    const void* nl = std::memchr(avail.data(), '\n', std::min(avail.size(), kMaxLine));
    // More input is asked for only when the buffered bytes hold no LF and are fewer than a whole
    // line may have, so a header already in the buffer is parsed without further reads.
    if (nl == nullptr && avail.size() < kMaxLine) {
        const EngineStatus s = in.fill(kMaxLine);
        if (s != EngineStatus::Ok) return s;
        // The earlier view and search result describe the buffer before the fill, so both are
        // taken anew.
        avail = in.available();
        nl = std::memchr(avail.data(), '\n', std::min(avail.size(), kMaxLine));
    }
    if (nl == nullptr) return EngineStatus::NotAgeFile;
    const auto len = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - avail.data());
    // Checked before the append, so raw never grows beyond the limit. It holds all lines so far
    // with their LFs, which makes this a limit on the whole header.
    if (raw.size() + len + 1 > kMaxHeaderSize) return EngineStatus::HeaderTooLarge;
    const std::size_t start = raw.size();
    raw.append(reinterpret_cast<const char*>(avail.data()), len + 1);
    in.consume(len + 1);
    // The view points into raw, and the next append may move that text: line is valid only until
    // the next ReadLine on the same string.
    line = std::string_view(raw).substr(start, len);
    return EngineStatus::Ok;
}

bool IsArgumentChar(char c) {
    // Printable ASCII without the space. Bytes from 0x80 up fail whether char is signed (negative)
    // or not (above 0x7e).
    return c >= 0x21 && c <= 0x7e;
}

bool SplitArguments(std::string_view text, std::vector<std::string>& out) {
    while (true) {
        const std::size_t sp = text.find(' ');
        const std::string_view arg = text.substr(0, sp);
        // An empty word is refused, so empty text, a leading or trailing space and two spaces in a
        // row all fail. Success thus means that at least one word was added. On failure, the words
        // before the bad one stay in out.
        if (arg.empty() || !std::all_of(arg.begin(), arg.end(), IsArgumentChar)) return false;
        out.emplace_back(arg);
        if (sp == std::string_view::npos) return true;
        text.remove_prefix(sp + 1);
    }
}

// Appends the decoded line to body; false when not canonical.
bool DecodeBodyLine(std::string_view line, std::vector<unsigned char>& body) {
    const std::size_t at = body.size();
    // Grown to the largest possible result first, then cut to the real one. When decoding fails
    // the growth stays, so the caller must drop body.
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
    // Something must follow the prefix, and the line may hold no space or control character: a v2
    // line is another version, while the bare prefix or a line ending in CR is not an age file.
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
    // Without a stanza there is nothing from which a file key could be recovered.
    if (header.stanzas.empty()) return EngineStatus::NotAgeFile;
    // The MAC covers the header up to and including "---".
    std::string& raw = header.macInput;
    // raw ends with this line's 47 characters and its LF. Taking off 48 and giving back 3 leaves
    // the text ending in the three dashes, where FormatHeaderForMac also stops.
    raw.resize(raw.size() - line.size() - 1 + 3);
    return EngineStatus::Ok;
}

// One stanza from its "-> " line (already read) through its last body line.
EngineStatus ReadStanza(BufferedSource& in, std::string_view line, Header& header) {
    if (line.substr(0, 3) != "-> ") return EngineStatus::NotAgeFile;
    Stanza stanza;
    std::vector<std::string> args;
    // The words are copied into strings of their own here, before the ReadLine calls below can
    // move the text that line points into. Success guarantees the first word, which becomes the
    // type.
    if (!SplitArguments(line.substr(3), args)) return EngineStatus::NotAgeFile;
    stanza.type = std::move(args.front());
    stanza.args.assign(std::make_move_iterator(args.begin() + 1),
                       std::make_move_iterator(args.end()));
    // Body lines: full ones of 64 columns, ended by a shorter (maybe empty) one.
    while (true) {
        const EngineStatus s = ReadLine(in, header.macInput, line);
        if (s != EngineStatus::Ok) return s;
        // Each line can be decoded by itself: 64 columns are 16 whole quads, 48 bytes, so no bits
        // carry over into the next line.
        if (line.size() > kBodyColumns || !DecodeBodyLine(line, stanza.body)) {
            return EngineStatus::NotAgeFile;
        }
        // A full line promises another. A 32-byte body is one line of 43 columns, while a 48-byte
        // body is a full line followed by an empty one, which decodes to nothing and ends the
        // stanza.
        if (line.size() < kBodyColumns) break;
    }
    header.stanzas.push_back(std::move(stanza));
    return EngineStatus::Ok;
}

}  // namespace

bool SplitStanzaWords(std::string_view text, std::vector<std::string>& words) {
    return SplitArguments(text, words);
}

bool AppendStanzaBodyLine(std::string_view line, std::vector<unsigned char>& body) {
    return DecodeBodyLine(line, body);
}

// On success the source stands at the first byte after the MAC line, where the payload begins. The
// MAC has only been stored: VerifyHeaderMac needs the file key. On failure header may hold the
// part parsed so far.
EngineStatus ReadHeader(BufferedSource& in, Header& header) {
    // macInput has to start empty, since ReadLine measures the header by its size and TakeMacLine
    // cuts from its end.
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
        // The prefix alone decides that the header ends here; TakeMacLine then holds the rest of
        // the line to its exact form.
        if (line.substr(0, 3) == "---") return TakeMacLine(line, header);
        if (s = ReadStanza(in, line, header); s != EngineStatus::Ok) return s;
    }
}

// Gives the form ReadHeader accepts, up to where the MAC's input ends. Any change here must be
// matched there, because the reader computes the MAC over the raw text.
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
            // A further round follows only a full 64 columns, so at never passes the end and the
            // subtraction cannot wrap. With exactly 64 characters the second round has at = 64 and
            // len = 0 and writes the empty line.
            const std::size_t len = std::min(kBodyColumns, body.size() - at);
            text.append(body, at, len);
            text += '\n';
            if (len < kBodyColumns) break;
        }
    }
    text += "---";
    return text;
}

// Expects text that ends in the three dashes. It adds a fixed 45 characters (a space, 43 of base64
// and the LF), so a header's size does not depend on the MAC's value.
std::string CompleteHeader(const std::string& macInput, const unsigned char mac[kMacSize]) {
    std::string text = macInput;
    text += ' ';
    text += base64::Encode(mac, kMacSize, base64::Padding::None);
    text += '\n';
    return text;
}

void HmacSha256(std::span<const unsigned char> key, std::span<const unsigned char> message,
                unsigned char out[32]) {
    crypto_auth_hmacsha256_state state;
    static const unsigned char kNoKey = 0;  // keeps an empty key from passing a null pointer
    crypto_auth_hmacsha256_init(&state, key.empty() ? &kNoKey : key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, message.data(), message.size());
    crypto_auth_hmacsha256_final(&state, out);
    // The state is derived from the key, so it is wiped before the stack is reused.
    sodium_memzero(&state, sizeof state);
}

bool HkdfSha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                std::string_view info, std::span<unsigned char> out) {
    crypto::hkdf::Prk prk;
    crypto::hkdf::Extract(salt, {ikm}, prk);
    const bool ok = crypto::hkdf::Expand(
        prk, {{reinterpret_cast<const unsigned char*>(info.data()), info.size()}}, out);
    // Wiped whether or not Expand succeeded, since every output of this derivation follows from
    // it.
    sodium_memzero(prk.data(), prk.size());
    return ok;
}

bool ComputeHeaderMac(std::span<const unsigned char> fileKey, std::string_view macInput,
                      unsigned char mac[kMacSize]) {
    // false means only that this buffer could not be had, which is why callers report it as
    // OutOfMemory.
    SecureBuffer macKey = SecureBuffer::TryAllocate(32);
    if (macKey.empty()) return false;
    // The label sets this key apart from keys derived from the same file key under other labels,
    // so the header and other uses do not share one.
    HkdfSha256(fileKey, {}, "header", macKey.bytes());
    HmacSha256(macKey.bytes(),
               {reinterpret_cast<const unsigned char*>(macInput.data()), macInput.size()}, mac);
    return true;
}

EngineStatus VerifyHeaderMac(const Header& header, std::span<const unsigned char> fileKey) {
    unsigned char mac[kMacSize];
    if (!ComputeHeaderMac(fileKey, header.macInput, mac)) return EngineStatus::OutOfMemory;
    // Compares in constant time, so the duration does not tell how many leading bytes agreed.
    const bool same = sodium_memcmp(mac, header.mac.data(), kMacSize) == 0;
    return same ? EngineStatus::Ok : EngineStatus::HeaderMac;
}

// Recipients and identities.

namespace {

// Each type once, in order of first appearance, so a file for thousands of recipients of one kind
// still gives a short message.
std::vector<std::string> StanzaTypes(std::span<const Stanza> stanzas) {
    std::vector<std::string> types;
    for (const Stanza& st : stanzas) {
        if (std::find(types.begin(), types.end(), st.type) == types.end()) {
            types.push_back(st.type);
        }
    }
    return types;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

// Whether item i is the first of its group in the list, and the group's
// members from it on, in order.
std::string GroupOf(const Recipient* r) {
    return r != nullptr ? r->wrapGroup() : std::string();
}
std::string GroupOf(const Identity* id) {
    return id != nullptr ? id->unwrapGroup() : std::string();
}
// Callers must rule out the empty group first: it stands for an item handled by itself, and here
// all such items, null ones included, would count as one group.
template <typename T>
bool FirstOfGroup(std::span<const T* const> items, std::size_t i, const std::string& group) {
    for (std::size_t j = 0; j < i; ++j) {
        if (GroupOf(items[j]) == group) return false;
    }
    return true;
}
template <typename T>
std::vector<const T*> GroupFrom(std::span<const T* const> items, std::size_t i,
                                const std::string& group) {
    std::vector<const T*> members;
    for (std::size_t j = i; j < items.size(); ++j) {
        if (GroupOf(items[j]) == group) members.push_back(items[j]);
    }
    return members;
}

// A passphrase-encrypted file must not be openable by anyone else: its scrypt
// stanza stands alone.
bool ScryptNotAlone(std::span<const Stanza> stanzas) {
    const bool hasScrypt = std::any_of(stanzas.begin(), stanzas.end(),
                                       [](const Stanza& st) { return st.type == kScryptType; });
    // Two scrypt stanzas are refused as well, not just one beside another type.
    return hasScrypt && stanzas.size() != 1;
}

}  // namespace

std::string UnwrapFailure::describe() const {
    // There is no default label, so a compiler can warn when a reason is added without its
    // sentence; the line after the switch serves values outside the enumeration.
    switch (reason) {
        case UnwrapReason::None:
            return "no failure";
        case UnwrapReason::NoIdentityMatched:
            return "no identity matched any of the file's recipients (stanza types: " +
                   Joined(stanzaTypes) + ")";
        case UnwrapReason::WrongPassphrase:
            return "the passphrase does not open the file (wrong passphrase)";
        case UnwrapReason::WorkFactorOverLimit:
            return "the file's scrypt work factor " + fileWorkFactor +
                   " is above the highest accepted, " + std::to_string(allowedWorkFactor);
        case UnwrapReason::HeaderMac:
            return "the header's MAC does not verify: the header was altered";
        case UnwrapReason::Malformed:
            return "the header is malformed";
        case UnwrapReason::HeaderTooLarge:
            return HeaderLimitSentence();
        case UnwrapReason::Unsupported:
            return "the file is of an unsupported version of the format";
        case UnwrapReason::IdentityUnusable:
            return "an identity for the file could not be used: " + detail;
        case UnwrapReason::Plugin:
            return detail;
    }
    return "unknown failure";
}

std::string HeaderLimitSentence() {
    // The count follows from the limit: 1,048,576 bytes less 22 for the version line and 48 for
    // the MAC line leave 1,048,506, and an X25519 stanza takes 98 (54 for its first line, 44 for
    // its body), so 10,699 fit. It must be worked out again if kMaxHeaderSize changes.
    return "the header is larger than 1 MiB (" + std::to_string(kMaxHeaderSize) +
           " bytes), the most an age header may be here: at most 10,699 X25519 recipients";
}

bool MixesPostQuantum(std::span<const Recipient* const> recipients) {
    // A null entry counts as not post-quantum. Any one stanza opens the file, so a single
    // classical recipient would undo what the post-quantum ones protect against.
    const auto postQuantum = [](const Recipient* r) { return r && r->postQuantum(); };
    return std::any_of(recipients.begin(), recipients.end(), postQuantum) &&
           !std::all_of(recipients.begin(), recipients.end(), postQuantum);
}

// Recipients with a group are wrapped together, and how many stanzas come out and how long they
// are shows only afterwards. Null entries do not count against the list.
bool ShapesKnownAhead(std::span<const Recipient* const> recipients) {
    return std::none_of(recipients.begin(), recipients.end(),
                        [](const Recipient* r) { return r != nullptr && !r->wrapGroup().empty(); });
}

EngineStatus CheckRecipients(std::span<const Recipient* const> recipients) {
    if (recipients.empty()) return EngineStatus::BadArgument;
    for (const Recipient* r : recipients) {
        // Null entries must be turned away before PlaceholderHeader below, which calls every
        // recipient without a check.
        if (r == nullptr || (r->mustBeAlone() && recipients.size() != 1)) {
            return EngineStatus::BadArgument;
        }
    }
    if (MixesPostQuantum(recipients)) return EngineStatus::BadArgument;
    // A header this reader would refuse is not written.
    if (!ShapesKnownAhead(recipients)) return EngineStatus::Ok;  // measured once wrapped
    return PlaceholderHeader(recipients).size() <= kMaxHeaderSize ? EngineStatus::Ok
                                                                  : EngineStatus::HeaderTooLarge;
}

// Has the length of the finished header as long as each shape() matches what wrap() later yields,
// which lets the size be checked before any key is wrapped. No entry may be null.
std::string PlaceholderHeader(std::span<const Recipient* const> recipients) {
    std::vector<Stanza> shapes;
    for (const Recipient* r : recipients) shapes.push_back(r->shape());
    const unsigned char zeroMac[kMacSize] = {};
    return CompleteHeader(FormatHeaderForMac(shapes), zeroMac);
}

EngineStatus WrapFileKey(std::span<const Recipient* const> recipients,
                         std::span<const unsigned char> fileKey, std::vector<Stanza>& stanzas) {
    if (EngineStatus s = CheckRecipients(recipients); s != EngineStatus::Ok) return s;
    if (fileKey.size() != kFileKeySize) return EngineStatus::BadArgument;
    // Collected apart, so on any failure the caller's stanzas stay as they were.
    std::vector<Stanza> wrapped;
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        const std::string group = recipients[i]->wrapGroup();
        if (group.empty()) {
            wrapped.emplace_back();
            if (EngineStatus s = recipients[i]->wrap(fileKey, wrapped.back());
                s != EngineStatus::Ok) {
                return s;
            }
            continue;
        }
        // A group is wrapped once, at the place of its first member. With groups none, a, none, a
        // the order is item 0, then items 1 and 3 together, then item 2.
        if (!FirstOfGroup(recipients, i, group)) continue;
        const auto members = GroupFrom(recipients, i, group);
        if (EngineStatus s = recipients[i]->wrapTogether(members, fileKey, wrapped);
            s != EngineStatus::Ok) {
            return s;
        }
    }
    // Only lists with a group are measured here; CheckRecipients has measured the others already.
    if (!ShapesKnownAhead(recipients) &&
        CompleteHeader(FormatHeaderForMac(wrapped), std::array<unsigned char, kMacSize>{}.data())
                .size() > kMaxHeaderSize) {
        return EngineStatus::HeaderTooLarge;
    }
    stanzas = std::move(wrapped);
    return EngineStatus::Ok;
}

std::string SealHeader(const std::vector<Stanza>& stanzas, std::span<const unsigned char> fileKey) {
    const std::string macInput = FormatHeaderForMac(stanzas);
    unsigned char mac[kMacSize];
    // A real header is never empty, so the empty string can stand for the failure; BuildHeader
    // turns it into OutOfMemory.
    if (!ComputeHeaderMac(fileKey, macInput, mac)) return {};
    return CompleteHeader(macInput, mac);
}

EngineStatus BuildHeader(std::span<const Recipient* const> recipients,
                         std::span<const unsigned char> fileKey, std::string& header) {
    std::vector<Stanza> stanzas;
    if (EngineStatus s = WrapFileKey(recipients, fileKey, stanzas); s != EngineStatus::Ok) return s;
    header = SealHeader(stanzas, fileKey);
    return header.empty() ? EngineStatus::OutOfMemory : EngineStatus::Ok;
}

EngineStatus UnwrapFileKey(const Header& header, std::span<const Identity* const> identities,
                           SecureBuffer& fileKey, UnwrapFailure& failure) {
    failure = UnwrapFailure{};
    failure.stanzaTypes = StanzaTypes(header.stanzas);
    // Checked before any identity is tried, so no scrypt work is spent on a header that is refused
    // anyway.
    if (ScryptNotAlone(header.stanzas)) {
        failure.reason = UnwrapReason::Malformed;
        return EngineStatus::NotAgeFile;
    }
    bool passphraseRefused = false;
    for (std::size_t i = 0; i < identities.size(); ++i) {
        const Identity* identity = identities[i];
        // Null entries are passed over here, whereas a null recipient makes wrapping fail.
        if (identity == nullptr) continue;
        const std::string group = identity->unwrapGroup();
        // The first member has already tried the whole group, so later members are skipped.
        if (!group.empty() && !FirstOfGroup(identities, i, group)) continue;
        // Each attempt gets its own copy, with the stanza types filled in, so what a non-matching
        // identity notes down does not reach the caller.
        UnwrapFailure attempt = failure;
        const EngineStatus s = group.empty()
                                   ? identity->unwrap(header.stanzas, fileKey, attempt)
                                   : identity->unwrapTogether(GroupFrom(identities, i, group),
                                                              header.stanzas, fileKey, attempt);
        // This status means that the identity does not open the file, and the next one gets its
        // turn. The attempt's reason tells a refused passphrase from an identity that found no
        // stanza of its own. Any other error ends the search.
        if (s == EngineStatus::WrongPassphrase) {
            passphraseRefused |= attempt.reason == UnwrapReason::WrongPassphrase;
            continue;
        }
        failure = std::move(attempt);
        if (s != EngineStatus::Ok) {
            if (s == EngineStatus::NotAgeFile) failure.reason = UnwrapReason::Malformed;
            return s;
        }
        // The first identity to yield a key settles the matter: if the MAC does not verify under
        // that key, no other identity is tried.
        if (EngineStatus mac = VerifyHeaderMac(header, fileKey.bytes()); mac != EngineStatus::Ok) {
            // The key is dropped, so the caller never holds one that did not verify the header.
            fileKey.reset();
            failure.reason = UnwrapReason::HeaderMac;
            return mac;
        }
        return EngineStatus::Ok;
    }
    // The status is the same in both cases; only the reason tells them apart. One refused
    // passphrase is enough to name it, even when other identities merely did not match.
    failure.reason =
        passphraseRefused ? UnwrapReason::WrongPassphrase : UnwrapReason::NoIdentityMatched;
    return EngineStatus::WrongPassphrase;
}

}  // namespace tavrin::age
