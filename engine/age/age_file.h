// Age file operations of the engine: plaintext file -> age file (one scrypt
// stanza, binary or armored) and age file (either form) -> plaintext, all I/O
// through the engine's I/O layer. The caller opens the target writer and commits
// it only when the result is Ok.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "age_stream.h"
#include "atomic_file.h"
#include "engine_status.h"

namespace tavrin::age {

struct FileResult {
    EngineStatus status;
    std::uint64_t plaintextBytes = 0;
    std::uint64_t fileBytes = 0;  // size of the age file written or read
    bool armored = false;
};
struct EncryptOptions {
    bool armored = false;
    int workFactor = 18;
    std::function<void()> beforeKdf;  // see StreamOptions::beforeKdf
};
struct DecryptOptions {
    int maxWorkFactor = 22;
    std::function<void()> beforeKdf;
};

// Reads plaintext from sourceFd (a regular file, through base::io) to its
// end and writes one age file with a single scrypt stanza for `passphrase`
// into `out` (already open(); caller commits).
FileResult EncryptFile(int sourceFd, base::AtomicFileWriter& out,
                       std::span<const unsigned char> passphrase, const EncryptOptions& options);
// Reads an age file (binary or armored, detected) from sourceFd and writes the
// plaintext into out.
FileResult DecryptFile(int sourceFd, base::AtomicFileWriter& out,
                       std::span<const unsigned char> passphrase, const DecryptOptions& options);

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
    explicit AtomicWriterSink(base::AtomicFileWriter& out) : out_(out) {}
    EngineStatus write(const unsigned char* data, std::size_t n) override;
    EngineStatus patch(std::uint64_t offset, const unsigned char* data, std::size_t n) override;
    // Allocates the temporary file's space ahead (a hint: failures are left
    // to the writes, which report them).
    void reserve(std::uint64_t bytes) override;

  private:
    base::AtomicFileWriter& out_;
};

}  // namespace tavrin::age
