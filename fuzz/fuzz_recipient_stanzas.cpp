// Fuzzes the recipient stanzas: the input is a header after its version line
// (stanzas, then the MAC line), read and unwrapped with the public test
// vectors' X25519 identity and passphrase. Whatever the stanzas hold, the
// result is a file key of 16 bytes, or a status whose reason fits it.
#include <cstdlib>
#include <string>

#include "age/age_header.h"
#include "age/age_scrypt.h"
#include "age/age_x25519.h"
#include "age/byte_io.h"
#include "fuzz_input.h"

using namespace tavrin;
using namespace tavrin::age;

namespace {

const Identity& VectorIdentity() {
    static const std::unique_ptr<X25519Identity> identity = [] {
        std::unique_ptr<X25519Identity> parsed;
        std::string why;
        if (X25519Identity::Parse(fuzz::kTestkitIdentity, parsed, why) != EngineStatus::Ok) abort();
        return parsed;
    }();
    return *identity;
}

bool ReasonFits(EngineStatus status, UnwrapReason reason) {
    switch (status) {
        case EngineStatus::Ok:
            return reason == UnwrapReason::None;
        case EngineStatus::WrongPassphrase:
            return reason == UnwrapReason::NoIdentityMatched ||
                   reason == UnwrapReason::WrongPassphrase;
        case EngineStatus::WorkFactorTooHigh:
            return reason == UnwrapReason::WorkFactorOverLimit;
        case EngineStatus::HeaderMac:
            return reason == UnwrapReason::HeaderMac;
        case EngineStatus::NotAgeFile:
            return reason == UnwrapReason::Malformed;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(kVersionLine);
    text += '\n';
    text.append(reinterpret_cast<const char*>(data), size);
    MemorySource source({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
    BufferedSource in(source, 64 * 1024);
    Header header;
    if (ReadHeader(in, header) != EngineStatus::Ok) return 0;

    // A work factor of at most 10 keeps each scrypt run to a millisecond.
    const ScryptIdentity passphrase(
        {reinterpret_cast<const unsigned char*>(fuzz::kTestkitPassphrase),
         sizeof fuzz::kTestkitPassphrase - 1},
        10);
    const Identity* const identities[] = {&VectorIdentity(), &passphrase};
    SecureBuffer fileKey;
    UnwrapFailure failure;
    const EngineStatus status = UnwrapFileKey(header, identities, fileKey, failure);
    if (!ReasonFits(status, failure.reason)) abort();
    if ((status == EngineStatus::Ok) != (fileKey.size() == kFileKeySize)) abort();
    return 0;
}
