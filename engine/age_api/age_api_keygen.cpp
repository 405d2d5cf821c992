// <tavrin/age.h>: key generation, the keys' texts, and the recipients of
// identities, for every key type the library knows.
#include <tavrin/age.h>

#include <cstring>
#include <string>
#include <string_view>

#include "age/age_key_files.h"
#include "age/age_x25519.h"
#include "age/key_types.h"
#include "age_api/age_handles.h"
#include "age_api/status.h"

namespace {

using tavrin::EngineStatus;

// Cuts the text to fit and always terminates it: with size 5, "abcdefg" becomes "abcd" and a NUL.
// The size must be at least 1, because size - 1 is unsigned and would wrap at 0. Callers here pass
// the fixed recipient size.
void CopyText(const std::string& text, char* out, std::size_t size) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A text into the caller's buffer, NUL-terminated, or BufferTooSmall with
// the length it needs; a NULL buffer only with size 0 (asking the length).
EngineStatus CopyOut(std::string_view text, char* out, std::size_t size, std::size_t* length) {
    if (out == nullptr && size > 0) return EngineStatus::BadArgument;
    // Set before the size is tested, so a call that ends in BufferTooSmall still tells the length.
    // It leaves out the NUL, so the caller must allocate one byte more.
    if (length != nullptr) *length = text.size();
    // The extra byte is for the NUL: a text of 10 characters needs a size of 11, and 10 is refused
    // with nothing written to the buffer. A NULL buffer with size 0 also ends here, before the
    // copy.
    if (size < text.size() + 1) return EngineStatus::BufferTooSmall;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return EngineStatus::Ok;
}

// Borrows the bytes without copying them, so the secret gets no second copy in ordinary memory.
// The SecureBuffer must outlive the view; callers hold it in a local until CopyOut returns.
std::string_view View(const tavrin::SecureBuffer& text) {
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

}  // namespace

extern "C" int tavrin_age_x25519_generate(char identity[TAVRIN_AGE_X25519_IDENTITY_SIZE],
                                          char recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE]) {
    return tavrin::CEntry("generating a key", [&] {
        if (identity == nullptr || recipient == nullptr) return EngineStatus::BadArgument;
        std::unique_ptr<tavrin::age::X25519Identity> made;
        // Both of the caller's buffers stay untouched unless generation succeeds.
        if (EngineStatus s = tavrin::age::X25519Identity::Generate(made); s != EngineStatus::Ok) {
            return s;
        }
        const tavrin::SecureBuffer text = made->text();
        // A secret key that does not fit is an error and is not cut short, because a truncated
        // identity could not be read back. The array sizes in the signature are not enforced by
        // the language, so the caller must really provide that much room.
        if (text.size() + 1 > TAVRIN_AGE_X25519_IDENTITY_SIZE) return EngineStatus::Internal;
        // Copied straight from the SecureBuffer, not through CopyText, which would need the secret
        // in a std::string.
        std::memcpy(identity, text.data(), text.size());
        identity[text.size()] = '\0';
        CopyText(made->recipient()->text(), recipient, TAVRIN_AGE_X25519_RECIPIENT_SIZE);
        return EngineStatus::Ok;
    });
}

extern "C" int tavrin_age_x25519_recipient(const char* identity,
                                           char recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE]) {
    return tavrin::CEntry("finding an identity's recipient", [&] {
        if (identity == nullptr || recipient == nullptr) return EngineStatus::BadArgument;
        std::unique_ptr<tavrin::age::X25519Identity> parsed;
        std::string why;
        // Every parse failure is reported as BadIdentity, whatever status Parse gave; the detail
        // survives only in the sentence.
        if (tavrin::age::X25519Identity::Parse(identity, parsed, why) != EngineStatus::Ok) {
            return tavrin::Fail(EngineStatus::BadIdentity, "reading the identity: " + why);
        }
        CopyText(parsed->recipient()->text(), recipient, TAVRIN_AGE_X25519_RECIPIENT_SIZE);
        return EngineStatus::Ok;
    });
}

// Meant for two calls: NULL with size 0 returns BufferTooSmall and sets the length, then a buffer
// of length + 1 receives the text.
extern "C" int tavrin_age_recipients_text(const tavrin_age_recipients* recipients,
                                          std::size_t index, char* text, std::size_t size,
                                          std::size_t* length) {
    return tavrin::CEntry("reading a recipient's text", [&] {
        if (recipients == nullptr || index >= recipients->keys.count()) {
            return EngineStatus::BadArgument;
        }
        return CopyOut(recipients->keys.at(index).text(), text, size, length);
    });
}

extern "C" std::size_t tavrin_age_identities_count(const tavrin_age_identities* identities) {
    return identities != nullptr ? identities->keys.count() : 0;
}

extern "C" int tavrin_age_identities_text(const tavrin_age_identities* identities,
                                          std::size_t index, char* text, std::size_t size,
                                          std::size_t* length) {
    return tavrin::CEntry("reading an identity's text", [&] {
        if (identities == nullptr || index >= identities->keys.count()) {
            return EngineStatus::BadArgument;
        }
        // Kept in a named local because View only points into it; the bytes must live until
        // CopyOut has copied them.
        const tavrin::SecureBuffer secret = identities->keys.at(index).text();
        return CopyOut(View(secret), text, size, length);
    });
}

extern "C" int tavrin_age_identities_file(const tavrin_age_identities* identities,
                                          std::size_t index, char* text, std::size_t size,
                                          std::size_t* length) {
    return tavrin::CEntry("writing an identity file", [&] {
        if (identities == nullptr || index >= identities->keys.count()) {
            return EngineStatus::BadArgument;
        }
        // Holds just the one identity at this index. The file is formatted again, with a newly
        // taken creation time, on each call, including one that only asks for the length.
        const tavrin::SecureBuffer file = tavrin::age::FormatIdentityFile(
            identities->keys.at(index), tavrin::age::CreationTime());
        // An empty result is taken as a failed allocation, and would otherwise reach the caller as
        // a valid empty text.
        if (file.empty()) return EngineStatus::OutOfMemory;
        return CopyOut(View(file), text, size, length);
    });
}

extern "C" int tavrin_age_identities_generate(tavrin_age_identities* identities, const char* type) {
    return tavrin::CEntry("generating a key", [&] {
        if (identities == nullptr) return EngineStatus::BadArgument;
        std::string why;
        // A NULL type means X25519. The new key goes into the handle and not to the caller, who
        // can fetch it with tavrin_age_identities_text or tavrin_age_identities_file.
        const EngineStatus s = identities->keys.addGenerated(
            type == nullptr ? tavrin::age::kX25519Type : std::string_view(type), why);
        return tavrin::Explain(s, "generating a key", why);
    });
}

extern "C" int tavrin_age_recipients_add_identities(tavrin_age_recipients* recipients,
                                                    const tavrin_age_identities* identities) {
    return tavrin::CEntry("adding the recipients of identities", [&] {
        if (recipients == nullptr || identities == nullptr) return EngineStatus::BadArgument;
        std::string why;
        // Explain takes `why` by reference and reads it only once its arguments are evaluated, so
        // it sees what addRecipientsOf wrote. Passing a copy of the string here could lose the
        // reason.
        return tavrin::Explain(recipients->keys.addRecipientsOf(identities->keys, why),
                               "adding the recipients of identities", why);
    });
}
