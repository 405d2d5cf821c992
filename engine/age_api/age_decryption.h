// Decryption of a whole age file, whatever it comes from, for the library's
// interface: the stream driver (age_core.h) with the identities' unwrapper.
// A binary regular file is read positionally by the workers themselves, each
// its own batch; an armored file's lines are cut by the producer thread and
// decoded by the workers; any other stream is read in order by the producer
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <tavrin/engine_status.h>
#include "age/byte_io.h"
#include "age_api/age_keys.h"

namespace tavrin {

// Told after each batch, on the calling thread: the plaintext written so far
// and the total expected (0 when not known). Anything but Ok stops the run.
using BatchProgress = std::function<EngineStatus(std::uint64_t done, std::uint64_t total)>;

// Writes the plaintext of the age file in `source` into `out`, one verified
// chunk at a time, in order; on a failure `out` has seen the chunks before
// the bad one, and `why` names what was found. `progress` may be empty.
EngineStatus DecryptWholeFile(const AgeIdentities& identities, age::ByteSource& source,
                              age::ByteSink& out, const BatchProgress& progress, std::string& why);

}  // namespace tavrin
