// <tavrin/age.h>: a file's recipients replaced, its payload left as it is.
//
// The payload is sealed under a key derived from the file key and the
// payload's nonce, so a header that wraps the same file key for other
// recipients opens the same payload: only the header is written anew, and
// the nonce and the chunks are copied byte for byte, never decrypted.
#include <tavrin/age.h>

#include <array>
#include <string>
#include <vector>

#include "age/age_armor.h"
#include "age/age_input.h"
#include "age/byte_io.h"
#include "age_api/age_handles.h"
#include "age_api/callback_ends.h"
#include "age_api/status.h"

namespace tavrin {
namespace {

constexpr std::size_t kCopyPiece = 256 * 1024;

// The new header, then everything after the old one, through `out`.
EngineStatus WriteRekeyed(const std::string& header, age::BufferedSource& rest,
                          age::PatchableSink& out) {
    const auto* text = reinterpret_cast<const unsigned char*>(header.data());
    if (EngineStatus s = out.write(text, header.size()); s != EngineStatus::Ok) return s;
    std::vector<unsigned char> piece(kCopyPiece);
    for (;;) {
        const age::ReadResult r = rest.readFull(piece.data(), piece.size());
        if (r.status != EngineStatus::Ok) return r.status;
        if (r.bytes == 0) return EngineStatus::Ok;
        if (EngineStatus s = out.write(piece.data(), r.bytes); s != EngineStatus::Ok) return s;
    }
}

EngineStatus Rekey(const AgeIdentities& identities, const AgeRecipients& recipients, bool armored,
                   age::ByteSource& in, age::ByteSink& rawOut) {
    age::AgeInput input(in);
    SecureBuffer fileKey;
    age::OpeningFailure failure;
    if (EngineStatus s = age::OpenFileKey(input, UnwrapFor(identities), fileKey, failure);
        s != EngineStatus::Ok) {
        return Explain(s, "rekeying", failure.why);
    }
    std::string sealed;
    if (EngineStatus s = age::BuildHeader(recipients.list(), fileKey.bytes(), sealed);
        s != EngineStatus::Ok) {
        return s == EngineStatus::OutOfMemory
                   ? s
                   : Explain(s, "rekeying", "the new recipients cannot take the file key");
    }
    age::AppendOnlySink inOrder(rawOut);
    age::CountingSink counted(inOrder);
    age::ArmorWriter armor(counted, 0);
    if (armored) {
        if (EngineStatus s = armor.start(); s != EngineStatus::Ok) return s;
    }
    age::PatchableSink& out = armored ? static_cast<age::PatchableSink&>(armor) : counted;
    if (EngineStatus s = WriteRekeyed(sealed, input.file(), out); s != EngineStatus::Ok) {
        return Explain(s, "rekeying", "");
    }
    return armored ? armor.finish() : EngineStatus::Ok;
}

}  // namespace
}  // namespace tavrin

extern "C" int tavrin_age_rekey(const tavrin_age_identities* identities,
                                const tavrin_age_recipients* recipients, int flags,
                                tavrin_read_fn read, void* read_context, tavrin_write_fn write,
                                void* write_context) {
    return tavrin::CEntry("rekeying", [&] {
        using tavrin::EngineStatus;
        if (identities == nullptr || recipients == nullptr || read == nullptr || write == nullptr) {
            return EngineStatus::BadArgument;
        }
        if ((flags & ~TAVRIN_AGE_ARMOR) != 0) {
            return tavrin::Fail(EngineStatus::BadArgument, "rekeying: unknown flags");
        }
        if (recipients->keys.count() == 0) {
            return tavrin::Fail(EngineStatus::BadArgument, "rekeying: no recipient given");
        }
        tavrin::CallbackSource source(read, read_context);
        tavrin::CallbackSink sink(write, write_context);
        return tavrin::Rekey(identities->keys, recipients->keys, (flags & TAVRIN_AGE_ARMOR) != 0,
                             source, sink);
    });
}
