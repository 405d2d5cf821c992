// The two scramble operations, ScrambleFile and XScramble, which need no
// keying: the scrambling involution, ScrambleFile's argument, and the
// operations themselves (members of the real engine).
//
// The scrambling involution: bytes XORed with a ChaCha20 keystream, so the same
// key applied twice gives back the exact bytes. Not encryption: the keys are
// derived from public values (a label, or a label and the caller's number
// pair), so anyone can undo it.
//
// Strict parsing of the ScrambleFile argument:
//
//   NUMBER ":" NUMBER ":" PATH
//
// where NUMBER is " " followed by the digits of a value 0..32767, or "-"
// followed by the digits of a value -1..-32768, digits without leading zeros
// (so " 12: 34:c:\test.dat" and "-5:-7:c:\test.dat"). The path must map into
// drive C:. Wrong shape -> BadArgument, unmappable path -> PathRefused.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <tavrin/engine_status.h>
#include "component/file_operations.h"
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

struct ScrambleArgumentParts {
    std::int16_t first = 0;
    std::int16_t second = 0;
    PathArgument path;
};

EngineStatus ParseScrambleArgument(std::u16string_view arg, ScrambleArgumentParts& parts);

}  // namespace tavrin
