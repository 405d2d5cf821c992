// The age v1 file format over byte sources and sinks: encryption for a list
// of recipients (age_header.h), binary or armored; decryption with a list
// of identities, the input's form detected. The passphrase forms are the
// scrypt recipient and identity of the same operations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <tavrin/engine_status.h>
#include "age/age_header.h"
#include "age/age_input.h"
#include "age/age_scrypt.h"
#include "age/byte_io.h"

namespace tavrin::age {

struct StreamOptions {
    bool armored = false;
    // For the passphrase forms only: the scrypt recipient's and identity's
    // factors (a recipient list or an identity list carries its own).
    int workFactor = kDefaultWorkFactor;
    int maxWorkFactor = kDefaultMaxWorkFactor;
    // Worker threads of the payload: by default from the CPUs the process may
    // use (DefaultWorkerCount()); 0 runs every step on the calling thread.
    std::optional<unsigned> workers;
    // Told after each batch of the payload (progress, cancel); may be null.
    BatchObserver* observer = nullptr;
};

struct StreamResult {
    EngineStatus status = EngineStatus::Ok;
    std::uint64_t plaintextBytes = 0;
    std::uint64_t fileBytes = 0;  // bytes of the age file written or read
    bool armored = false;
    // Why decryption found no file key (reason None otherwise).
    UnwrapFailure failure{};
    // A failed decryption's sentence, naming what was found ("chunk 3
    // (counting from 0) was altered"); may be empty.
    std::string why{};
};

// Writes one age file for `plain` into `out`, its file key wrapped for each
// recipient (BadArgument for an empty list, or a passphrase beside others).
// The header is written last, into its reserved place, while the key is
// wrapped (scrypt's seconds) beside the payload encryption.
StreamResult EncryptStream(ByteSource& plain, PatchableSink& out,
                           std::span<const Recipient* const> recipients,
                           const StreamOptions& options);
// The same into a sink that takes its bytes in order only (a pipe, a
// caller's function): the key is wrapped first and the header written before
// the payload, which then runs on the pipeline as above, the source read in
// order by the producer thread. An input that ends within its first batch is
// encrypted on the calling thread alone, where threads would only cost.
StreamResult EncryptStreamInOrder(ByteSource& plain, ByteSink& out,
                                  std::span<const Recipient* const> recipients,
                                  const StreamOptions& options);
// The same for one passphrase, at options.workFactor (1 to 22 here; new
// files through ScryptRecipient::Create take 10 to 22).
StreamResult EncryptStream(ByteSource& plain, PatchableSink& out,
                           std::span<const unsigned char> passphrase, const StreamOptions& options);

// Reads an age file from `in` and writes its plaintext to `out`, with the
// first identity that opens the header (UnwrapFileKey). Plaintext reaches
// `out` one verified chunk at a time, so on a payload failure `out` has seen
// the chunks before the bad one: the caller discards it.
StreamResult DecryptStream(ByteSource& in, ByteSink& out,
                           std::span<const Identity* const> identities,
                           const StreamOptions& options);
// The same with what finds the file key in the header (the identities of
// the library's interface).
StreamResult DecryptStream(ByteSource& in, ByteSink& out, const FileKeyUnwrapper& unwrap,
                           const StreamOptions& options);
// The same with one passphrase, accepting work factors up to
// options.maxWorkFactor.
StreamResult DecryptStream(ByteSource& in, ByteSink& out, std::span<const unsigned char> passphrase,
                           const StreamOptions& options);

// As DecryptStream, but with a known file key instead of a stanza to unwrap
// (for inputs whose stanzas need other recipient types).
StreamResult DecryptWithFileKey(ByteSource& in, ByteSink& out,
                                std::span<const unsigned char> fileKey,
                                const StreamOptions& options);

}  // namespace tavrin::age
