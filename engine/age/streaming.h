// Encryption and decryption a piece at a time, over any sink or source: the
// push-form encryptor, the pull-form decryptor and the random-access reader of
// a binary file, each holding one chunk at a time whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_armor.h"
#include "age/age_header.h"
#include "age/age_input.h"
#include "age/age_payload.h"
#include "age/byte_io.h"
#include "age/new_age_file.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

// Encryption in push form, for any sink: the header first (the stanzas are
// wrapped before anything is written, so the sink needs no going back), then
// the payload one 64 KiB chunk at a time as the caller writes, and the last
// chunk sealed by finish(). Memory: one chunk and the armor's line buffer.

// What the whole-stream and file operations move at a time: one batch of
// chunks, between which they report progress and look at a cancel flag.
inline constexpr std::size_t kStreamBatch = kBatchChunks * kChunkSize;

class StreamEncryptor {
  public:
    StreamEncryptor() = default;
    ~StreamEncryptor();  // wipes the plaintext still held
    StreamEncryptor(const StreamEncryptor&) = delete;
    StreamEncryptor& operator=(const StreamEncryptor&) = delete;

    // Makes the file key, wraps it for the recipients (needed during the
    // call only), writes the header and the payload nonce into `out`, which
    // must outlive the encryptor.
    EngineStatus start(ByteSink& out, bool armored, std::span<const Recipient* const> recipients);
    EngineStatus write(std::span<const unsigned char> data);
    // Seals the last chunk (empty for an empty file) and ends the armor.
    EngineStatus finish();
    std::uint64_t plaintextBytes() const { return plaintext_; }

  private:
    enum class State { New, Open, Finished, Failed };
    EngineStatus sealAndWrite(const unsigned char* plain, std::size_t n, bool last);
    EngineStatus failed(EngineStatus status);

    State state_ = State::New;
    std::optional<AppendOnlySink> inOrder_;  // the caller's sink
    std::optional<NewAgeFile> file_;
    PatchableSink* out_ = nullptr;  // the payload's: the file's sink
    std::optional<ChunkCipher> cipher_;
    std::vector<unsigned char> chunk_;   // plaintext of the chunk not yet sealed
    std::vector<unsigned char> sealed_;  // one sealed chunk
    std::size_t filled_ = 0;
    std::uint64_t counter_ = 0;
    std::uint64_t plaintext_ = 0;
};

// Decryption in pull form, from any source: the header is read and its key
// unwrapped by start(); read() then hands out plaintext one verified 64 KiB
// chunk at a time. The failures are told apart (altered chunk, truncated,
// trailing data) and each comes with a sentence naming what was found.

class StreamDecryptor {
  public:
    explicit StreamDecryptor(ByteSource& source) : input_(source) {}
    ~StreamDecryptor();  // wipes the plaintext still held
    StreamDecryptor(const StreamDecryptor&) = delete;
    StreamDecryptor& operator=(const StreamDecryptor&) = delete;

    EngineStatus start(const FileKeyUnwrapper& unwrap);
    // Up to `capacity` bytes; `length` 0 means the authenticated end.
    EngineStatus read(unsigned char* buffer, std::size_t capacity, std::size_t& length);
    bool armored() const { return input_.armored(); }
    // The sentence of the latest failure ("chunk 3 ... altered").
    const std::string& failure() const { return failure_; }

  private:
    enum class State { New, Open, Ended, Failed };
    EngineStatus nextChunk(unsigned char* plain, std::size_t& opened);
    EngineStatus checkEnd();
    EngineStatus fail(EngineStatus status, std::string why);

    AgeInput input_;
    State state_ = State::New;
    std::optional<ChunkCipher> cipher_;
    std::vector<unsigned char> sealed_;
    std::vector<unsigned char> plain_;
    std::size_t plainAt_ = 0;
    std::size_t plainLen_ = 0;
    std::uint64_t counter_ = 0;
    bool lastSeen_ = false;
    std::string failure_;
};

// Random access to a binary age file on a positional source: the header is
// read and the last chunk authenticated once (which proves the plaintext's
// size); a read then opens only the chunks that hold its range, keeping the
// latest one so that reads in order open each chunk once.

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
