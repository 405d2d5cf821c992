// The scrambling involution: bytes XORed with a ChaCha20 keystream, so the same
// key applied twice gives back the exact bytes. Not encryption: the keys are
// derived from public values (a label, or a label and the caller's number
// pair), so anyone can undo it.
#pragma once

#include <array>
#include <cstdint>

#include <tavrin/engine_status.h>
#include "ground/atomic_file.h"

namespace tavrin {

using ScrambleKey = std::array<unsigned char, 32>;

// BLAKE2b of ScrambleFile's label and the pair (each as 16-bit little endian).
ScrambleKey ScrambleFileKey(std::int16_t first, std::int16_t second);
// BLAKE2b of XScramble's own label.
ScrambleKey XScrambleKey();

// Streams the source (read to its end) through the keystream into `out`, in
// 64 KiB chunks.
EngineStatus ScrambleStream(int sourceFd, ground::AtomicFileWriter& out, const ScrambleKey& key);

}  // namespace tavrin
