// Encryption in push form, for any sink: the header first (the stanzas are
// wrapped before anything is written, so the sink needs no going back), then
// the payload one 64 KiB chunk at a time as the caller writes, and the last
// chunk sealed by finish(). Memory: one chunk and the armor's line buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_armor.h"
#include "age/age_header.h"
#include "age/age_payload.h"
#include "age/age_stream.h"
#include "age/chunk_cipher.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

// What the whole-stream and file operations move at a time: one batch of
// chunks, between which they report progress and look at a cancel flag.
inline constexpr std::size_t kStreamBatch = kBatchChunks * kChunkSize;

// Wraps the new file key for every recipient: the header's stanzas.
using FileKeyWrapper =
    std::function<EngineStatus(std::span<const unsigned char> fileKey, std::vector<Stanza>& out)>;

// The exact size of an age file holding `plaintext` bytes under a header of
// `headerBytes` (the whole header through the MAC line's newline); none when
// that size does not fit in 64 bits.
std::optional<std::uint64_t> EncryptedFileSize(std::uint64_t headerBytes, std::uint64_t plaintext,
                                               bool armored);
// The header's size for stanzas of these shapes (bodies and arguments of the
// lengths the real ones will have).
std::uint64_t HeaderSize(const std::vector<Stanza>& shapes);

class StreamEncryptor {
  public:
    StreamEncryptor() = default;
    ~StreamEncryptor();  // wipes the plaintext still held
    StreamEncryptor(const StreamEncryptor&) = delete;
    StreamEncryptor& operator=(const StreamEncryptor&) = delete;

    // Makes the file key, has `wrap` wrap it, writes the header and the
    // payload nonce into `out`, which must outlive the encryptor.
    EngineStatus start(ByteSink& out, bool armored, const FileKeyWrapper& wrap);
    EngineStatus write(std::span<const unsigned char> data);
    // Seals the last chunk (empty for an empty file) and ends the armor.
    EngineStatus finish();
    std::uint64_t plaintextBytes() const { return plaintext_; }

  private:
    enum class State { New, Open, Finished, Failed };
    EngineStatus writeHeader(const FileKeyWrapper& wrap, SecureBuffer& fileKey);
    EngineStatus sealAndWrite(const unsigned char* plain, std::size_t n, bool last);
    EngineStatus failed(EngineStatus status);

    State state_ = State::New;
    ByteSink* out_ = nullptr;
    std::unique_ptr<PatchableSink> binary_;  // out_ as the armor writer's sink
    std::unique_ptr<ArmorWriter> armor_;
    std::optional<ChunkCipher> cipher_;
    std::vector<unsigned char> chunk_;   // plaintext of the chunk not yet sealed
    std::vector<unsigned char> sealed_;  // one sealed chunk
    std::size_t filled_ = 0;
    std::uint64_t counter_ = 0;
    std::uint64_t plaintext_ = 0;
};

}  // namespace tavrin::age
