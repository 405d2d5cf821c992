// The tag recipients of age, the public side of keys held in hardware:
// HPKE to a P-256 key, alone or beside ML-KEM-768. Encryption only: the
// identities live in the hardware's plugins.
//
//   "age1tag1..."    a compressed P-256 point (33 bytes); stanza
//                    -> p256tag TAG ENC          (ENC: 65 bytes)
//   "age1tagpq1..."  an ML-KEM-768 key and an uncompressed P-256 point
//                    (1249 bytes), post-quantum; stanza
//                    -> mlkem768p256tag TAG ENC  (ENC: 1153 bytes)
//
// ENC is HPKE's encapsulated key (DHKEM(P-256) or MLKEM768-P256, HKDF-SHA256,
// ChaCha20-Poly1305, info "age-encryption.org/TYPE", no associated data) and
// the body the sealed file key. TAG lets the hardware tell its stanza without
// trying it: the first 4 bytes of HKDF-Extract(salt = the label, ikm = ENC ||
// SHA-256(the P-256 point as the recipient writes it)[:4]).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age_header.h"
#include "age/key_type.h"

namespace tavrin::age {

inline constexpr std::string_view kTagRecipientPrefix = "age1tag";
inline constexpr std::string_view kHybridTagRecipientPrefix = "age1tagpq";
inline constexpr std::string_view kTagType = "p256tag";
inline constexpr std::string_view kHybridTagType = "mlkem768p256tag";
inline constexpr std::size_t kTagSize = 4;

struct TagKind;

class TagRecipient : public Recipient {
  public:
    // "age1tag1..." or "age1tagpq1..." exactly: lower case, a valid checksum,
    // a key of the type's length whose point is on the curve (and whose
    // ML-KEM half is reduced). BadArgument otherwise, with a short `why` that
    // never quotes the text.
    static EngineStatus Parse(std::string_view text, std::unique_ptr<TagRecipient>& out,
                              std::string& why);

    std::string text() const override;
    std::string_view stanzaType() const;

    EngineStatus wrap(std::span<const unsigned char> fileKey, Stanza& out) const override;
    Stanza shape() const override;
    bool postQuantum() const override;

    // The tag of a stanza with this enc for this recipient.
    std::array<unsigned char, kTagSize> tagFor(std::span<const unsigned char> enc) const;

  private:
    TagRecipient(const TagKind& kind, std::vector<unsigned char> encoded,
                 std::vector<unsigned char> hpkeKey);

    const TagKind* kind_;
    std::vector<unsigned char> encoded_;  // the key as its text holds it
    std::vector<unsigned char> hpkeKey_;  // as HPKE takes it (points uncompressed)
    std::array<unsigned char, kTagSize> pointHash_{};
};

// The types' entries in the key types' table: recipients alone.
extern const KeyType kTagKeyType;
extern const KeyType kHybridTagKeyType;

}  // namespace tavrin::age
