// Decryption into a target that shows what it is given at once (a pipe, a
// device, a descriptor): there is no temporary file to hold the plaintext
// until the end, so a named input file is read twice, the whole of it
// authenticated before the first byte goes out.
#pragma once

#include <tavrin/age_cxx.h>

namespace tavrin::cli {

// `in` is a regular file. A binary file is opened once (one key derivation)
// and its chunks read twice through random access; an armored one is
// decrypted twice, the first time into nothing. The status of the first
// failure, with age::LastError() the sentence; nothing written on any
// failure of the file.
EngineStatus DecryptAuthenticatedFirst(const age::Identities& ids, int in, int out);

}  // namespace tavrin::cli
