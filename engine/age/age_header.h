// The age v1 header: version line, recipient stanzas, MAC line.
//
//   age-encryption.org/v1
//   -> TYPE ARG...
//   BODY (base64 without padding, 64-column lines, the last one shorter)
//   --- MAC (base64 of HMAC-SHA-256 over everything up to and including "---")
//
// And the format's base64 (standard alphabet), strict: decoding accepts only
// the one canonical encoding of a byte string: no characters outside the
// alphabet, no line breaks, padding only where the chosen form asks for it
// (the header has none, armor has it), and zero bits in the unused part of the
// last character. Table driven, so armor bodies decode at memory speed. Not
// constant time: it only ever sees ciphertext and public header fields.
//
// Recipients and identities: who can open an age file. A recipient wraps the
// file key into a stanza of the header when a file is made; an identity
// unwraps it again when the file is read. The engine has these kinds, each in a
// file of its own:
//
//   scrypt  (age_scrypt.h)  ScryptRecipient / ScryptIdentity: a passphrase.
//           A file made for a passphrase has that one stanza and no other.
//   X25519  (age_x25519.h)  X25519Recipient ("age1...") / X25519Identity
//           ("AGE-SECRET-KEY-1..."): any number of them in one file.
//   mlkem768x25519  (age_mlkem768x25519.h)  HybridRecipient ("age1pq1...") /
//           HybridIdentity ("AGE-SECRET-KEY-PQ-1..."): post-quantum, so
//           never beside a classic recipient in one file.
//   p256tag, mlkem768p256tag  (age_tag.h)  the tag recipients of hardware
//           keys ("age1tag1...", "age1tagpq1..."): encryption only; the
//           post-quantum one as above.
//
// Keys in text go through key_types.h, which knows every type that has a text
// form and picks the one a key's text names, and age_key_files.h (identity
// files in age-keygen's format, recipients files). The stream operations that
// take recipients and identities are in age_core.h; WrapFileKey, SealHeader
// and UnwrapFileKey below are the header's part of them, for callers that
// write the header themselves.
//
// Every interface here is internal to the engine library (nothing is
// exported); the library's public interface is built over it.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/byte_io.h"
#include "ground/secure_buffer.h"

namespace tavrin::age::base64 {

enum class Padding { None, Required };

// Whether whole blocks go through the AVX2 code (base64_avx2.h): where the
// processor has it.
bool HasAvx2();
// Whether the armor's lines are decoded with AVX-512 VBMI (base64_avx512.h).
bool HasAvx512Vbmi();

// Characters Encode writes for n bytes.
std::size_t EncodedSize(std::size_t n, Padding padding);
// Upper bound of the bytes Decode writes for text of the given length.
inline constexpr std::size_t DecodedMaxSize(std::size_t textLength) {
    return (textLength / 4) * 3 + 2;
}

// Writes exactly EncodedSize(n, padding) characters to out.
void Encode(const unsigned char* in, std::size_t n, char* out, Padding padding);
std::string Encode(const unsigned char* in, std::size_t n, Padding padding);

// Decodes canonical text into out, which needs room for (text.size() / 4) * 3
// bytes plus 2 (at most 48 for a 64-column line).
// Returns the number of bytes, or nothing when the text is not canonical.
std::optional<std::size_t> Decode(std::string_view text, unsigned char* out, Padding padding);

}  // namespace tavrin::age::base64

namespace tavrin::age {

inline constexpr std::string_view kVersionLine = "age-encryption.org/v1";
inline constexpr std::size_t kFileKeySize = 16;
inline constexpr std::size_t kMacSize = 32;
// The one limit on a header, for writing and reading alike: 1 MiB, which
// holds 10,699 X25519 stanzas (about 98 bytes each). Nothing else bounds the
// number of stanzas.
inline constexpr std::size_t kMaxHeaderSize = 1 << 20;
// The one stanza type the header's own rules name: a passphrase's stanza
// must be the header's only one (age_scrypt.h makes and opens it).
inline constexpr std::string_view kScryptType = "scrypt";

struct Stanza {
    std::string type;
    std::vector<std::string> args;
    std::vector<unsigned char> body;
};

struct Header {
    std::vector<Stanza> stanzas;
    std::array<unsigned char, kMacSize> mac{};
    std::string macInput;  // the header text through "---", what the MAC covers
};

// Parses the header from the front of `in`, leaving the payload. Malformed
// headers give NotAgeFile, one over kMaxHeaderSize HeaderTooLarge, another
// version UnsupportedVersion; a failing
// source passes its own status through (so armor errors stay armor errors).
EngineStatus ReadHeader(BufferedSource& in, Header& header);

// The two pieces of a stanza's text, which the plugin messages share: the
// words after a "-> " (each printable ASCII, one space apart), and one body
// line added to the body (false unless canonical base64).
bool SplitStanzaWords(std::string_view text, std::vector<std::string>& words);
bool AppendStanzaBodyLine(std::string_view line, std::vector<unsigned char>& body);

// The header text through "---" for these stanzas (args as given, bodies
// encoded in 64-column lines).
std::string FormatHeaderForMac(const std::vector<Stanza>& stanzas);
// macInput followed by " MAC\n".
std::string CompleteHeader(const std::string& macInput, const unsigned char mac[kMacSize]);

// The header MAC's primitives, which the payload key and X25519's wrap key
// are derived with too: HKDF (RFC 5869) with SHA-256 on libsodium's
// HMAC-SHA-256, and the HMAC itself.

// Fills out (at most 255 * 32 bytes) with HKDF-SHA-256(ikm, salt, info).
// An empty salt stands for 32 zero bytes, as the RFC says. Returns false only
// for an over-long output.
bool HkdfSha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                std::string_view info, std::span<unsigned char> out);

void HmacSha256(std::span<const unsigned char> key, std::span<const unsigned char> message,
                unsigned char out[32]);

// MAC of macInput under HKDF(fileKey, "", "header").
bool ComputeHeaderMac(std::span<const unsigned char> fileKey, std::string_view macInput,
                      unsigned char mac[kMacSize]);
// HeaderMac unless the header's MAC verifies under fileKey.
EngineStatus VerifyHeaderMac(const Header& header, std::span<const unsigned char> fileKey);

// Recipients and identities.

// Why a file key could not be had, finer than the status, for messages and
// for statuses of the library's interface that tell these apart.
enum class UnwrapReason {
    None,
    NoIdentityMatched,    // no identity has a stanza in the file (stanzaTypes says what was there)
    WrongPassphrase,      // a scrypt stanza is there, the passphrase does not open it
    WorkFactorOverLimit,  // the file's scrypt work factor is above the accepted maximum
    HeaderMac,            // a stanza opened, but the header's MAC does not verify
    Malformed,            // a stanza of a known type, or the header, breaks the format
    HeaderTooLarge,       // the header grows past kMaxHeaderSize
    Unsupported,          // another version of the format
    IdentityUnusable,     // a matching identity could not be opened (detail says why)
    Plugin,               // a plugin is missing, failed or broke its protocol (detail)
};

struct UnwrapFailure {
    UnwrapReason reason = UnwrapReason::None;
    // The header's stanza types, each once, in the order found.
    std::vector<std::string> stanzaTypes;
    // For WorkFactorOverLimit: the file's factor, as its digits (it may be far
    // past any integer), and the highest accepted.
    std::string fileWorkFactor;
    int allowedWorkFactor = 0;
    // For IdentityUnusable: what went wrong ("wrong passphrase for the SSH key");
    // for Plugin: which plugin and what it did ("age-plugin-NAME: ...").
    std::string detail;

    // One English sentence, such as "no identity matched any of the file's
    // recipients (stanza types: X25519, piv-p256)". Never holds key material.
    std::string describe() const;
};

class Recipient {
  public:
    virtual ~Recipient() = default;
    // The recipient as a user writes it ("age1..."); empty for a passphrase,
    // which has no text of its own.
    virtual std::string text() const { return {}; }
    // Appends one stanza holding fileKey (16 bytes) wrapped for this recipient.
    virtual EngineStatus wrap(std::span<const unsigned char> fileKey, Stanza& out) const = 0;
    // A stanza with the type, argument lengths and body length wrap() gives,
    // so that a header's size is known before any key is wrapped.
    virtual Stanza shape() const = 0;
    // True for a recipient that must be the file's only one (a passphrase).
    virtual bool mustBeAlone() const { return false; }
    // True for a post-quantum recipient, which a file does not mix with
    // classic ones (their files fall to whoever breaks the classic one).
    virtual bool postQuantum() const { return false; }

    // Recipients wrapped together: those of a list that name the same
    // non-empty group are wrapped in one step by the first of them
    // (wrapTogether, which appends their stanzas), for a plugin that runs
    // once a file for all of its recipients. Their stanzas are known only
    // once wrapped, so their shape() says nothing and a header with them is
    // written after the wrapping.
    virtual std::string wrapGroup() const { return {}; }
    virtual EngineStatus wrapTogether(std::span<const Recipient* const> /*group*/,
                                      std::span<const unsigned char> /*fileKey*/,
                                      std::vector<Stanza>& /*out*/) const {
        return EngineStatus::Internal;
    }
};

class Identity {
  public:
    virtual ~Identity() = default;
    // The identity as a user writes it ("AGE-SECRET-KEY-1..."), in guarded
    // memory; empty for a passphrase.
    virtual SecureBuffer text() const { return {}; }
    // The recipient whose files this identity opens; null for a passphrase.
    virtual std::unique_ptr<Recipient> recipient() const { return nullptr; }
    // Looks through the header's stanzas for one of its own and unwraps the
    // file key from it.
    //   Ok                the key is in fileKey (16 bytes, guarded memory);
    //   WrongPassphrase   nothing here for this identity (the caller tries the
    //                     next one); failure.reason says NoIdentityMatched or
    //                     WrongPassphrase;
    //   anything else     final: a malformed stanza of this identity's type,
    //                     a work factor over the limit, no memory...
    virtual EngineStatus unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                UnwrapFailure& failure) const = 0;

    // Identities tried together, as recipients are wrapped together: the
    // first identity of a group tries the whole group in one step, where the
    // list reaches it, with unwrap()'s results.
    virtual std::string unwrapGroup() const { return {}; }
    virtual EngineStatus unwrapTogether(std::span<const Identity* const> /*group*/,
                                        std::span<const Stanza> /*stanzas*/,
                                        SecureBuffer& /*fileKey*/,
                                        UnwrapFailure& /*failure*/) const {
        return EngineStatus::Internal;
    }
};

using RecipientList = std::vector<std::unique_ptr<Recipient>>;
using IdentityList = std::vector<std::unique_ptr<Identity>>;

// The pointer views the operations take, from the owning lists callers keep.
template <typename Base, typename T>
std::vector<const Base*> Pointers(const std::vector<std::unique_ptr<T>>& owned) {
    std::vector<const Base*> out;
    out.reserve(owned.size());
    for (const auto& p : owned) out.push_back(p.get());
    return out;
}

// Whether every recipient's stanza has a shape before it is wrapped (none is
// wrapped in a group).
bool ShapesKnownAhead(std::span<const Recipient* const> recipients);

// BadArgument unless the list is usable for a new file: at least one
// recipient, none missing, a recipient that must be alone alone, post-quantum
// recipients only beside others of their kind (BadArgument);
// HeaderTooLarge when the header would not fit kMaxHeaderSize.
EngineStatus CheckRecipients(std::span<const Recipient* const> recipients);
// What a header over kMaxHeaderSize is told with, naming the limit.
std::string HeaderLimitSentence();
// Whether the list puts a post-quantum recipient beside a classic one.
bool MixesPostQuantum(std::span<const Recipient* const> recipients);
inline constexpr std::string_view kPostQuantumMixed =
    "post-quantum recipients cannot be mixed with classic ones in one file (the file would "
    "be only as strong as the classic key): encrypt to post-quantum recipients alone";

// The header these recipients make, with placeholder bytes where the wrapped
// keys and the MAC go: as long as the real one will be.
std::string PlaceholderHeader(std::span<const Recipient* const> recipients);

// The header's stanzas for fileKey: one per recipient, in order, where a
// group of recipients puts its stanzas in the place of its first member.
EngineStatus WrapFileKey(std::span<const Recipient* const> recipients,
                         std::span<const unsigned char> fileKey, std::vector<Stanza>& stanzas);

// The complete header text (version line, stanzas, MAC line) for stanzas
// that wrap fileKey. Empty when memory runs out.
std::string SealHeader(const std::vector<Stanza>& stanzas, std::span<const unsigned char> fileKey);
// The header builder of every new header: fileKey wrapped for the
// recipients (WrapFileKey, its statuses) and sealed into `header`.
EngineStatus BuildHeader(std::span<const Recipient* const> recipients,
                         std::span<const unsigned char> fileKey, std::string& header);

// Finds the file key of a parsed header: refuses a scrypt stanza that is not
// alone (NotAgeFile), tries the identities in order, and verifies the header
// MAC with the key found (HeaderMac). With no identity matching, the status
// WrongPassphrase and failure.reason WrongPassphrase (when a passphrase was
// tried on the file's scrypt stanza) or NoIdentityMatched.
EngineStatus UnwrapFileKey(const Header& header, std::span<const Identity* const> identities,
                           SecureBuffer& fileKey, UnwrapFailure& failure);

}  // namespace tavrin::age
