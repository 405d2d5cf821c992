// Random access to a binary age file on a positional source: the header is
// read and the last chunk authenticated once (which proves the plaintext's
// size); a read then opens only the chunks that hold its range, keeping the
// latest one so that reads in order open each chunk once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_stream.h"
#include "age/chunk_cipher.h"
#include "age/stream_decryptor.h"

namespace tavrin::age {

class SeekableReader {
  public:
    // `source` must be positional (positionalSize()) and outlive the reader.
    explicit SeekableReader(ByteSource& source) : source_(source) {}
    ~SeekableReader();
    SeekableReader(const SeekableReader&) = delete;
    SeekableReader& operator=(const SeekableReader&) = delete;

    EngineStatus open(const FileKeyUnwrapper& unwrap);
    std::uint64_t size() const { return plaintextSize_; }
    // Copies plaintext [offset, offset + n) into `out`, stopping at the end.
    EngineStatus readAt(std::uint64_t offset, unsigned char* out, std::size_t n, std::size_t& done);
    const std::string& failure() const { return failure_; }

  private:
    EngineStatus load(std::uint64_t chunk);
    EngineStatus fail(EngineStatus status, std::string why);

    ByteSource& source_;
    std::optional<ChunkCipher> cipher_;
    std::uint64_t chunksAt_ = 0;  // where the first chunk starts in the file
    std::uint64_t chunks_ = 0;
    std::uint64_t lastSealed_ = 0;  // sealed bytes of the last chunk
    std::uint64_t plaintextSize_ = 0;
    std::vector<unsigned char> sealed_;
    std::vector<unsigned char> plain_;
    std::optional<std::uint64_t> loaded_;  // the chunk plain_ holds
    std::string failure_;
};

}  // namespace tavrin::age
