// Reading an age file: its input (the raw bytes and, told apart by the first
// of them, the binary file in them: the bytes themselves or what their armor
// decodes to) and its opening (the header read, the file key unwrapped and
// the header's MAC checked, then the payload's nonce: the payload key). Every
// decryption starts here, whatever reads the payload afterwards: the pull
// decryptor a chunk at a time, the pipeline's workers, the random-access
// reader, a rekeying that copies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <tavrin/engine_status.h>
#include "age/age_armor.h"
#include "age/age_header.h"
#include "age/byte_io.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

// Finds the stanza an identity opens and gives its file key. On failure
// `why` says what was found ("the file's stanzas are X25519, ssh-rsa").
using FileKeyUnwrapper =
    std::function<EngineStatus(const Header& header, SecureBuffer& fileKey, std::string& why)>;

class AgeInput {
  public:
    // KeepLines::ForText for a caller that hands the armor's lines to the
    // payload's workers once the header is read (armor()); `rawBuffer` bytes
    // are read from the source at a time.
    explicit AgeInput(ByteSource& source, ArmorReader::KeepLines keep = ArmorReader::KeepLines::No,
                      std::size_t rawBuffer = 64 * 1024);
    // Tells the forms apart; once only, later calls return Ok.
    EngineStatus start();
    ByteSource& source() { return source_; }
    const ByteSource& source() const { return source_; }
    BufferedSource& file() { return *in_; }
    ArmorReader& armor() { return armor_; }
    bool armored() const { return armored_; }
    // Bytes of the binary file the reader has consumed (armor: decoded
    // bytes); for a binary file, also where in the source its rest starts.
    std::uint64_t consumed() const { return in_->sourceBytes() - in_->available().size(); }
    // Bytes read from the source so far.
    std::uint64_t sourceBytes() const { return raw_.sourceBytes(); }

  private:
    ByteSource& source_;
    BufferedSource raw_;
    ArmorReader armor_;
    BufferedAsSource rawAsSource_;
    std::optional<BufferedSource> in_;
    bool armored_ = false;
};

// Why an opening failed: a sentence, and for a header that could not be read
// at all, its reason (None otherwise).
struct OpeningFailure {
    std::string why;
    UnwrapReason header = UnwrapReason::None;
};

// Starts the input (unless started), reads the header, unwraps the file key and checks the
// header's MAC; on success `fileKey` holds the key and the input stands at
// the payload's nonce.
EngineStatus OpenFileKey(AgeInput& input, const FileKeyUnwrapper& unwrap, SecureBuffer& fileKey,
                         OpeningFailure& failure);

// OpenFileKey, then the nonce: the payload key, the input standing at the
// first chunk. A file that ends before its nonce gives `endedEarly`.
EngineStatus OpenPayloadKey(AgeInput& input, const FileKeyUnwrapper& unwrap,
                            SecureBuffer& payloadKey, OpeningFailure& failure,
                            EngineStatus endedEarly = EngineStatus::NotAgeFile);

}  // namespace tavrin::age
