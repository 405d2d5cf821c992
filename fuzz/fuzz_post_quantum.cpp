// Fuzzes what the post-quantum and tag types read from outside. The first
// byte picks the form of the rest:
//   Stanzas    a header after its version line, unwrapped with the public
//              vectors' hybrid identity: a 16-byte file key, or a status
//              whose reason fits it;
//   Recipient  a recipient's text, through the key registry: one that
//              parses gives a text that parses to the same text again;
//   Enc        an HPKE encapsulated key for each KEM that opens: Decap
//              gives the same secret twice, and never accepts an enc of
//              the wrong size.
#include <cstdlib>
#include <string>

#include "age/age_header.h"
#include "age/age_mlkem768x25519.h"
#include "age/byte_io.h"
#include "age/key_types.h"
#include "crypto/hpke.h"
#include "fuzz_input.h"

using namespace tavrin;
using namespace tavrin::age;

namespace {

const HybridIdentity& VectorIdentity() {
    static const std::unique_ptr<HybridIdentity> identity = [] {
        std::unique_ptr<HybridIdentity> parsed;
        std::string why;
        if (HybridIdentity::Parse(fuzz::kTestkitHybridIdentity, parsed, why) != EngineStatus::Ok) {
            abort();
        }
        return parsed;
    }();
    return *identity;
}

void FuzzStanzas(std::string_view input) {
    std::string text(kVersionLine);
    text += '\n';
    text.append(input);
    MemorySource source({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
    BufferedSource in(source, 64 * 1024);
    Header header;
    if (ReadHeader(in, header) != EngineStatus::Ok) return;
    const Identity* const identities[] = {&VectorIdentity()};
    SecureBuffer fileKey;
    UnwrapFailure failure;
    const EngineStatus status = UnwrapFileKey(header, identities, fileKey, failure);
    const bool fits =
        status == EngineStatus::Ok
            ? failure.reason == UnwrapReason::None && fileKey.size() == kFileKeySize
        : status == EngineStatus::WrongPassphrase
            ? failure.reason == UnwrapReason::NoIdentityMatched
        : status == EngineStatus::HeaderMac
            ? failure.reason == UnwrapReason::HeaderMac
            : status == EngineStatus::NotAgeFile && failure.reason == UnwrapReason::Malformed;
    if (!fits) abort();
}

void FuzzRecipient(std::string_view text) {
    std::unique_ptr<age::Recipient> recipient;
    std::string why;
    if (ParseRecipient(text, recipient, why) != EngineStatus::Ok) return;
    const std::string written = recipient->text();
    std::unique_ptr<age::Recipient> again;
    if (ParseRecipient(written, again, why) != EngineStatus::Ok || again->text() != written) {
        abort();
    }
}

void FuzzEnc(std::string_view input) {
    namespace hpke = crypto::hpke;
    const std::span enc(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    const std::array<unsigned char, 32> secret = {1, 2, 3, 4, 5, 6, 7, 8};
    for (hpke::Kem kem : {hpke::Kem::X25519, hpke::Kem::P256, hpke::Kem::MlKem768X25519}) {
        hpke::SharedSecret first, second;
        const bool opened = hpke::Decap(kem, enc, secret, first);
        if (opened && enc.size() != hpke::SizesOf(kem).enc) abort();
        if (opened != hpke::Decap(kem, enc, secret, second) || (opened && first != second)) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (static_cast<fuzz::PostQuantumInput>(data[0] % fuzz::kPostQuantumInputs)) {
        case fuzz::PostQuantumInput::Stanzas:
            FuzzStanzas(rest);
            break;
        case fuzz::PostQuantumInput::Recipient:
            FuzzRecipient(rest);
            break;
        case fuzz::PostQuantumInput::Enc:
            FuzzEnc(rest);
            break;
    }
    return 0;
}
