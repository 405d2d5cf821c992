// Decryption into a target that shows what it is given at once (a pipe, a
// device, a descriptor): there is no temporary file to hold the plaintext
// until the end, so a named input file is read twice, the whole of it
// authenticated before the first byte goes out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tavrin/age_cxx.h>

namespace tavrin::cli {

// `in` is a regular file. A binary file is opened once (one key derivation)
// and its chunks read twice through random access; an armored one is
// decrypted twice, the first time into nothing. The status of the first
// failure, with age::LastError() the sentence; nothing written on any
// failure of the file.
EngineStatus DecryptAuthenticatedFirst(const age::Identities& ids, int in, int out);

// A byte range of the plaintext, both ends counted ("100-199": 100 bytes), or
// from a byte to the end ("100-").
struct ByteRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
};
// false unless `text` is "START-END" (END not below START) or "START-", in
// decimal.
bool ParseRange(std::string_view text, ByteRange& out);

// The range of the binary file `in` (a regular file) into `out` through
// random access: only the chunks that hold it are read, all of them
// authenticated before the first byte is written. A range ending past the
// plaintext stops at its end; one starting past it is BadArgument with
// `error`, and so is an armored file (NotSeekable).
EngineStatus DecryptRangeAuthenticatedFirst(const age::Identities& ids, int in,
                                            const ByteRange& range, int out, std::string& error);

}  // namespace tavrin::cli
