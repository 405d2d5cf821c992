// Recipients and identities: who can open an age file.
//
// A recipient wraps the file key into a stanza of the header when a file is
// made; an identity unwraps it again when the file is read. The engine has two
// kinds, each in a file of its own:
//
//   scrypt  (age_scrypt.h)  ScryptRecipient / ScryptIdentity: a passphrase.
//           A file made for a passphrase has that one stanza and no other.
//   X25519  (age_x25519.h)  X25519Recipient ("age1...") / X25519Identity
//           ("AGE-SECRET-KEY-1..."): any number of them in one file.
//
// Keys in text come from age_x25519.h (one key) and age_key_files.h (identity
// files in age-keygen's format, recipients files). The stream operations that
// take recipients and identities are in age_core.h; the functions below are
// the header's part of them, for callers that write the header themselves.
//
// Every interface here is internal to the engine library (nothing is
// exported); the library's public interface is built over it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_header.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

// Why a file key could not be had, finer than the status, for messages and
// for statuses of the library's interface that tell these apart.
enum class UnwrapReason {
    None,
    NoIdentityMatched,    // no identity has a stanza in the file (stanzaTypes says what was there)
    WrongPassphrase,      // a scrypt stanza is there, the passphrase does not open it
    WorkFactorOverLimit,  // the file's scrypt work factor is above the accepted maximum
    HeaderMac,            // a stanza opened, but the header's MAC does not verify
    Malformed,            // a stanza of a known type, or the header, breaks the format
    Unsupported,          // another version of the format
};

struct UnwrapFailure {
    UnwrapReason reason = UnwrapReason::None;
    // The header's stanza types, each once, in the order found.
    std::vector<std::string> stanzaTypes;
    // For WorkFactorOverLimit: the file's factor, as its digits (it may be far
    // past any integer), and the highest accepted.
    std::string fileWorkFactor;
    int allowedWorkFactor = 0;

    // One English sentence, such as "no identity matched any of the file's
    // recipients (stanza types: X25519, piv-p256)". Never holds key material.
    std::string describe() const;
};

class Recipient {
  public:
    virtual ~Recipient() = default;
    // Appends one stanza holding fileKey (16 bytes) wrapped for this recipient.
    virtual EngineStatus wrap(std::span<const unsigned char> fileKey, Stanza& out) const = 0;
    // A stanza with the type, argument lengths and body length wrap() gives,
    // so that a header's size is known before any key is wrapped.
    virtual Stanza shape() const = 0;
    // True for a recipient that must be the file's only one (a passphrase).
    virtual bool mustBeAlone() const { return false; }
};

class Identity {
  public:
    virtual ~Identity() = default;
    // Looks through the header's stanzas for one of its own and unwraps the
    // file key from it.
    //   Ok                the key is in fileKey (16 bytes, guarded memory);
    //   NoMatchingStanza  nothing here for this identity (the caller tries the
    //                     next one); failure.reason says NoIdentityMatched or
    //                     WrongPassphrase;
    //   anything else     final: a malformed stanza of this identity's type,
    //                     a work factor over the limit, no memory...
    virtual EngineStatus unwrap(std::span<const Stanza> stanzas, SecureBuffer& fileKey,
                                UnwrapFailure& failure) const = 0;
};

// The pointer views the operations take, from the owning lists callers keep.
template <typename Base, typename T>
std::vector<const Base*> Pointers(const std::vector<std::unique_ptr<T>>& owned) {
    std::vector<const Base*> out;
    out.reserve(owned.size());
    for (const auto& p : owned) out.push_back(p.get());
    return out;
}

// BadArgument unless the list is usable for a new file: at least one
// recipient, none missing, a recipient that must be alone alone, and a
// header that fits the readers' limit (kMaxHeaderSize: about ten thousand
// X25519 recipients).
EngineStatus CheckRecipients(std::span<const Recipient* const> recipients);

// The header these recipients make, with placeholder bytes where the wrapped
// keys and the MAC go: as long as the real one will be.
std::string PlaceholderHeader(std::span<const Recipient* const> recipients);

// The header's stanzas for fileKey, one per recipient, in order.
EngineStatus WrapFileKey(std::span<const Recipient* const> recipients,
                         std::span<const unsigned char> fileKey, std::vector<Stanza>& stanzas);

// The complete header text (version line, stanzas, MAC line) for stanzas
// that wrap fileKey. Empty when memory runs out.
std::string SealHeader(const std::vector<Stanza>& stanzas, std::span<const unsigned char> fileKey);

// Finds the file key of a parsed header: refuses a scrypt stanza that is not
// alone (NotAgeFile), tries the identities in order, and verifies the header
// MAC with the key found (HeaderMacMismatch). With no identity matching,
// NoMatchingStanza and failure.reason WrongPassphrase (when a passphrase was
// tried on the file's scrypt stanza) or NoIdentityMatched.
EngineStatus UnwrapFileKey(const Header& header, std::span<const Identity* const> identities,
                           SecureBuffer& fileKey, UnwrapFailure& failure);

}  // namespace tavrin::age
