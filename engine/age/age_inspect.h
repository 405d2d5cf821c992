// What an age file shows without any key: binary or armored, the stanzas of
// its header (type, arguments, body size) and the sizes of its parts, read
// to its end as age-inspect reads it. Nothing is authenticated: the figures
// hold for a file that would decrypt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_header.h"
#include "age/byte_io.h"

namespace tavrin::age {

struct Inspection {
    bool armored = false;
    std::vector<Stanza> stanzas;
    std::uint64_t fileBytes = 0;       // everything read from the source
    std::uint64_t headerBytes = 0;     // the header, through its MAC line, in binary form
    std::uint64_t payloadBytes = 0;    // the rest in binary form: the nonce and sealed chunks
    std::uint64_t plaintextBytes = 0;  // what the payload opens to
    std::uint64_t armorBytes() const { return fileBytes - headerBytes - payloadBytes; }
};

// NotAgeFile, UnsupportedVersion or ArmorInvalid as a decryption would say
// them, Truncated for a payload no age file has (shorter than its
// nonce and one chunk's tag, or ending in a chunk of no plaintext after a
// full one), or the source's status; `why` says which.
EngineStatus Inspect(ByteSource& source, Inspection& out, std::string& why);

}  // namespace tavrin::age
