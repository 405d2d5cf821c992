// <tavrin/age.h>: random access to a binary age file on a seekable source.
#include <tavrin/age.h>

#include "age/streaming.h"
#include "age_api/age_handles.h"
#include "age_api/callback_ends.h"
#include "age_api/handle_use.h"
#include "age_api/status.h"

// Gives random access to an age file through the caller's positional read function. The handle
// owns the source, the reader working on it and the record of its use. tavrin_age_seekable_new
// opens the file with the identities, and only a handle whose opening succeeded reaches the
// caller. Reads then pass through OneCallAtATime and the release through FreeWhenIdle, both
// working on that same handle.
struct tavrin_age_seekable {
    tavrin_age_seekable(tavrin_read_at_fn readAt, void* context, std::uint64_t size)
        : source(readAt, context, size), reader(source) {}
    // Must stay declared before the reader, which is constructed from it: members are built in
    // this order and destroyed in reverse, so the reader never outlives its source.
    tavrin::CallbackPositional source;
    tavrin::age::SeekableReader reader;
    tavrin::HandleUse use;
};

using tavrin::CEntry;
using tavrin::EngineStatus;

extern "C" int tavrin_age_seekable_new(tavrin_age_seekable** seekable,
                                       const tavrin_age_identities* identities,
                                       tavrin_read_at_fn read_at, void* context,
                                       std::uint64_t source_size) {
    return CEntry("opening for random access", [&] {
        if (seekable == nullptr) return EngineStatus::BadArgument;
        *seekable = nullptr;
        if (identities == nullptr || read_at == nullptr) return EngineStatus::BadArgument;
        // Built on the heap from the start, so the source keeps its address under the reader when
        // release() hands the handle over.
        auto made = std::make_unique<tavrin_age_seekable>(read_at, context, source_size);
        const EngineStatus s = made->reader.open(tavrin::UnwrapFor(identities->keys));
        const std::string why = made->reader.failure();
        if (s == EngineStatus::Ok) *seekable = made.release();
        return tavrin::Explain(s, "opening for random access", why);
    });
}

extern "C" std::uint64_t tavrin_age_seekable_size(const tavrin_age_seekable* seekable) {
    return seekable != nullptr ? seekable->reader.size() : 0;
}

extern "C" int tavrin_age_seekable_read(tavrin_age_seekable* seekable, std::uint64_t offset,
                                        unsigned char* buffer, std::size_t length,
                                        std::size_t* done) {
    // Cleared before any check, so a refused call also reports zero bytes.
    if (done != nullptr) *done = 0;
    // Refused before OneCallAtATime, whose function works on a real handle and writes through
    // `done`. A NULL buffer is accepted when the length is 0.
    if (seekable == nullptr || done == nullptr || (buffer == nullptr && length > 0)) {
        return CEntry("reading at random", [] { return EngineStatus::BadArgument; });
    }
    return tavrin::OneCallAtATime(seekable, "reading at random", [&](tavrin_age_seekable& r) {
        return tavrin::Explain(r.reader.readAt(offset, buffer, length, *done), "reading at random",
                               r.reader.failure());
    });
}

extern "C" void tavrin_age_seekable_free(tavrin_age_seekable* seekable) {
    tavrin::FreeWhenIdle(seekable);
}
