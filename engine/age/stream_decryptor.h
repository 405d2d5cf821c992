// Decryption in pull form, from any source: the header is read and its key
// unwrapped by start(); read() then hands out plaintext one verified 64 KiB
// chunk at a time. The failures are told apart (altered chunk, truncated,
// trailing data) and each comes with a sentence naming what was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_armor.h"
#include "age/age_header.h"
#include "age/age_stream.h"
#include "age/chunk_cipher.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

// Finds the stanza an identity opens and gives its file key. On failure
// `why` says what was found ("the file's stanzas are X25519, ssh-rsa").
using FileKeyUnwrapper =
    std::function<EngineStatus(const Header& header, SecureBuffer& fileKey, std::string& why)>;

// The input of a decryption: the raw bytes and, told apart by the first of
// them, the age file in them (the bytes themselves, or what their armor
// decodes to).
class AgeInput {
  public:
    explicit AgeInput(ByteSource& source);
    EngineStatus start();
    BufferedSource& file() { return *in_; }
    bool armored() const { return armored_; }
    // Bytes of the binary file the reader has consumed (armor: decoded bytes).
    std::uint64_t consumed() const { return in_->sourceBytes() - in_->available().size(); }

  private:
    BufferedSource raw_;
    ArmorReader armor_;
    BufferedAsSource rawAsSource_;
    std::optional<BufferedSource> in_;
    bool armored_ = false;
};

// Reads the header, unwraps the file key and checks the header's MAC; on
// success `fileKey` holds the key. `why` explains a failure.
EngineStatus OpenHeader(BufferedSource& in, const FileKeyUnwrapper& unwrap, Header& header,
                        SecureBuffer& fileKey, std::string& why);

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
    EngineStatus nextChunk();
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

}  // namespace tavrin::age
