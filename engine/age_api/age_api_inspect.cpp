// <tavrin/age.h>: what an age file shows without a key, as data.
#include <tavrin/age.h>

#include <memory>
#include <string>

#include "age/age_inspect.h"
#include "age_api/age_handles.h"
#include "age_api/callback_ends.h"
#include "age_api/status.h"

// Runs the age layer's Inspect once over the caller's read function and keeps the result behind a
// handle. The accessors answer from that stored result and do not read the source again. They
// return plain values instead of a status, so a null handle or an index out of range gives 0 or
// NULL. Strings they return point into the handle and must not be used after
// tavrin_age_inspection_free.
struct tavrin_age_inspection {
    tavrin::age::Inspection found;
};

using tavrin::CEntry;
using tavrin::EngineStatus;

namespace {

// The one bounds check behind the stanza accessors. Indexes count from zero, so with two stanzas 0
// and 1 are found and 2 gives null. The pointer is borrowed from the handle.
const tavrin::age::Stanza* StanzaAt(const tavrin_age_inspection* inspection, std::size_t index) {
    if (inspection == nullptr || index >= inspection->found.stanzas.size()) return nullptr;
    return &inspection->found.stanzas[index];
}

}  // namespace

extern "C" int tavrin_age_inspect(tavrin_age_inspection** inspection, tavrin_read_fn read,
                                  void* context) {
    return CEntry("inspecting", [&] {
        if (inspection == nullptr) return EngineStatus::BadArgument;
        *inspection = nullptr;
        // Checked only after the out pointer is cleared, so a call without a read function leaves
        // the caller a NULL handle and not a stale one.
        if (read == nullptr) return EngineStatus::BadArgument;
        auto made = std::make_unique<tavrin_age_inspection>();
        tavrin::CallbackSource source(read, context);
        std::string why;
        const EngineStatus s = tavrin::age::Inspect(source, made->found, why);
        // Has to come before Explain, which does not replace a sentence the caller's own function
        // has left.
        source.passOnSentence();
        // Ownership passes to the caller only on Ok. On any other status the unique_ptr destroys
        // the partly filled result and the caller's pointer stays NULL.
        if (s == EngineStatus::Ok) *inspection = made.release();
        return tavrin::Explain(s, "inspecting", why);
    });
}

extern "C" void tavrin_age_inspection_free(tavrin_age_inspection* inspection) {
    tavrin::FreeHandle(inspection);
}

extern "C" int tavrin_age_inspection_armored(const tavrin_age_inspection* inspection) {
    return inspection != nullptr && inspection->found.armored ? 1 : 0;
}

extern "C" std::size_t tavrin_age_inspection_stanza_count(const tavrin_age_inspection* inspection) {
    return inspection == nullptr ? 0 : inspection->found.stanzas.size();
}

extern "C" const char* tavrin_age_inspection_stanza_type(const tavrin_age_inspection* inspection,
                                                         std::size_t index) {
    const tavrin::age::Stanza* stanza = StanzaAt(inspection, index);
    // NULL means there is no such stanza, which keeps it apart from a stanza whose type is empty.
    return stanza == nullptr ? nullptr : stanza->type.c_str();
}

extern "C" std::size_t tavrin_age_inspection_stanza_argument_count(
    const tavrin_age_inspection* inspection, std::size_t index) {
    const tavrin::age::Stanza* stanza = StanzaAt(inspection, index);
    // 0 stands both for a stanza without arguments and for an index out of range; the stanza count
    // tells them apart.
    return stanza == nullptr ? 0 : stanza->args.size();
}

extern "C" const char* tavrin_age_inspection_stanza_argument(
    const tavrin_age_inspection* inspection, std::size_t index, std::size_t argument) {
    const tavrin::age::Stanza* stanza = StanzaAt(inspection, index);
    // The null test must come first, since the second test reads through the pointer. With one
    // argument, 0 is valid and 1 gives NULL.
    return stanza == nullptr || argument >= stanza->args.size() ? nullptr
                                                                : stanza->args[argument].c_str();
}

extern "C" std::size_t tavrin_age_inspection_stanza_body_size(
    const tavrin_age_inspection* inspection, std::size_t index) {
    const tavrin::age::Stanza* stanza = StanzaAt(inspection, index);
    return stanza == nullptr ? 0 : stanza->body.size();
}

extern "C" std::uint64_t tavrin_age_inspection_size(const tavrin_age_inspection* inspection,
                                                    int part) {
    if (inspection == nullptr) return 0;
    const tavrin::age::Inspection& found = inspection->found;
    switch (part) {
        case TAVRIN_AGE_SIZE_FILE:
            return found.fileBytes;
        case TAVRIN_AGE_SIZE_HEADER:
            return found.headerBytes;
        case TAVRIN_AGE_SIZE_ARMOR:
            // Worked out by a method on the result, unlike the other sizes, which are stored
            // fields.
            return found.armorBytes();
        case TAVRIN_AGE_SIZE_PAYLOAD:
            return found.payloadBytes;
        case TAVRIN_AGE_SIZE_PLAINTEXT:
            return found.plaintextBytes;
        default:
            // An unknown part gives the same 0 as a null handle or a part that really is empty, so
            // a caller cannot tell these apart by the value.
            return 0;
    }
}
