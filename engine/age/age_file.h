// Age file operations of the engine: plaintext file -> age file (one scrypt
// stanza, binary or armored) and age file (either form) -> plaintext, all I/O
// through the engine's I/O layer. The caller opens the target writer and commits
// it only when the result is Ok. The options and the result are those of the
// stream operations underneath. Also the engine's status for an errno met on
// the source or the target, which the operations around these share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <tavrin/engine_status.h>
#include "age/age_core.h"
#include "age/byte_io.h"
#include "ground/atomic_file.h"

namespace tavrin {

// Status for an errno (positive or negative) met while opening or reading the
// source: missing -> SourceMissing, no right, not a file or a loop of links ->
// SourceUnreadable, a link leading outside drive C: -> PathRefused, else Io.
EngineStatus SourceStatusForErrno(int err);
// Status for an errno met while creating, writing or committing the target:
// ENOSPC/EDQUOT -> DiskFull; EACCES/EPERM/EROFS, a closed descriptor, or
// something other than a regular file standing at the target (directory, link,
// FIFO, device) -> TargetNotWritable; else Io.
EngineStatus TargetStatusForErrno(int err);

}  // namespace tavrin

namespace tavrin::age {

// Reads plaintext from sourceFd (through ground::io) to its end and writes one
// age file with a single scrypt stanza for `passphrase` into `out` (already
// open(); caller commits). A caller that opened a regular file passes its
// size, read positionally then; without it the descriptor is asked.
StreamResult EncryptFile(int sourceFd, ground::AtomicFileWriter& out,
                         std::span<const unsigned char> passphrase, const StreamOptions& options,
                         std::optional<std::uint64_t> regularFileSize = std::nullopt);
// Reads an age file (binary or armored, detected) from sourceFd and writes the
// plaintext into out.
StreamResult DecryptFile(int sourceFd, ground::AtomicFileWriter& out,
                         std::span<const unsigned char> passphrase, const StreamOptions& options,
                         std::optional<std::uint64_t> regularFileSize = std::nullopt);

// Adapters over the I/O layer. A descriptor at the start of a
// regular file of known size is also read positionally (pread), so several
// workers can each read their own part of it.
class FdSource : public ByteSource {
  public:
    explicit FdSource(int fd, std::optional<std::uint64_t> regularFileSize = std::nullopt)
        : fd_(fd), size_(regularFileSize) {}
    ReadResult read(unsigned char* buffer, std::size_t n) override;
    std::optional<std::uint64_t> positionalSize() const override { return size_; }
    ReadResult readAt(std::uint64_t offset, unsigned char* buffer, std::size_t n) override;

  private:
    int fd_;
    std::optional<std::uint64_t> size_;
};

class AtomicWriterSink : public PatchableSink {
  public:
    explicit AtomicWriterSink(ground::AtomicFileWriter& out) : out_(out) {}
    EngineStatus write(const unsigned char* data, std::size_t n) override;
    EngineStatus patch(std::uint64_t offset, const unsigned char* data, std::size_t n) override;
    // Allocates the temporary file's space ahead (a hint: failures are left
    // to the writes, which report them).
    bool reserve(std::uint64_t offset, std::uint64_t bytes) override;

  private:
    ground::AtomicFileWriter& out_;
};

}  // namespace tavrin::age
