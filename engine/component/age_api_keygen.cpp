// <tavrin/age.h>: X25519 key generation and an identity's recipient.
#include <tavrin/age.h>

#include <cstring>
#include <string>

#include "age/age_x25519.h"
#include "component/status.h"

namespace {

using tavrin::EngineStatus;

// Cuts the text to size - 1 bytes and ends it with a NUL: with size 5 and a text of 7 bytes,
// min(7, 4) = 4 bytes are copied and out[4] is the terminator. `size` must be at least 1, since
// size - 1 would wrap around at 0. A cut is not reported.
void CopyText(const std::string& text, char* out, std::size_t size) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

extern "C" int tavrin_age_x25519_generate(char identity[TAVRIN_AGE_X25519_IDENTITY_SIZE],
                                          char recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE]) {
    return tavrin::CEntry("generating a key", [&] {
        if (identity == nullptr || recipient == nullptr) return EngineStatus::BadArgument;
        std::unique_ptr<tavrin::age::X25519Identity> made;
        // Both caller arrays are written only after the key was made and its text found to fit, so
        // an error status returned here or below leaves them as they were.
        if (EngineStatus s = tavrin::age::X25519Identity::Generate(made); s != EngineStatus::Ok) {
            return s;
        }
        // The secret text goes from the SecureBuffer straight into the caller's array, without a
        // std::string copy in between.
        const tavrin::SecureBuffer text = made->text();
        // The + 1 is room for the NUL. A text that does not fit is refused, not cut as CopyText
        // would, because a shortened identity is no longer the key.
        if (text.size() + 1 > TAVRIN_AGE_X25519_IDENTITY_SIZE) return EngineStatus::Internal;
        std::memcpy(identity, text.data(), text.size());
        identity[text.size()] = '\0';
        CopyText(made->recipient().text(), recipient, TAVRIN_AGE_X25519_RECIPIENT_SIZE);
        return EngineStatus::Ok;
    });
}

extern "C" int tavrin_age_x25519_recipient(const char* identity,
                                           char recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE]) {
    return tavrin::CEntry("finding an identity's recipient", [&] {
        if (identity == nullptr || recipient == nullptr) return EngineStatus::BadArgument;
        std::unique_ptr<tavrin::age::X25519Identity> parsed;
        std::string why;
        // Whatever status Parse fails with, the caller gets BadIdentity; `why` carries the detail
        // into the sentence.
        if (tavrin::age::X25519Identity::Parse(identity, parsed, why) != EngineStatus::Ok) {
            return tavrin::Fail(EngineStatus::BadIdentity, "reading the identity: " + why);
        }
        CopyText(parsed->recipient().text(), recipient, TAVRIN_AGE_X25519_RECIPIENT_SIZE);
        return EngineStatus::Ok;
    });
}
