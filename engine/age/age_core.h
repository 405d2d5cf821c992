// The age v1 file format over byte sources and sinks: one scrypt passphrase
// stanza on encryption; binary or armored input, detected, on decryption.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <tavrin/engine_status.h>
#include "age/age_scrypt.h"
#include "age/age_stream.h"

namespace tavrin::age {

struct StreamOptions {
    bool armored = false;
    int workFactor = kDefaultWorkFactor;
    int maxWorkFactor = kDefaultMaxWorkFactor;
    // Worker threads of the payload: by default from the CPUs the process may
    // use (DefaultWorkerCount()); 0 runs every step on the calling thread.
    std::optional<unsigned> workers;
};

struct StreamResult {
    EngineStatus status = EngineStatus::Ok;
    std::uint64_t plaintextBytes = 0;
    std::uint64_t fileBytes = 0;  // bytes of the age file written or read
    bool armored = false;
};

// Writes one age file for `plain` into `out`. The header is written last,
// into its reserved place, while scrypt runs beside the payload encryption.
StreamResult EncryptStream(ByteSource& plain, PatchableSink& out,
                           std::span<const unsigned char> passphrase, const StreamOptions& options);

// Reads an age file from `in` and writes its plaintext to `out`. Plaintext
// reaches `out` one verified chunk at a time, so on a payload failure `out`
// has seen the chunks before the bad one: the caller discards it.
StreamResult DecryptStream(ByteSource& in, ByteSink& out, std::span<const unsigned char> passphrase,
                           const StreamOptions& options);

// As DecryptStream, but with a known file key instead of a stanza to unwrap
// (for inputs whose stanzas need other recipient types).
StreamResult DecryptWithFileKey(ByteSource& in, ByteSink& out,
                                std::span<const unsigned char> fileKey,
                                const StreamOptions& options);

}  // namespace tavrin::age
