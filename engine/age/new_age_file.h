// Writing an age file: the one frame every encryption runs in, whatever
// writes its payload (the pipeline's workers, or the push encryptor a chunk
// at a time). It makes the fresh file key and payload nonce, builds the
// header for the recipients, writes it and the nonce (inside the armor when
// asked) and gives the payload key; the payload's bytes then go to sink().
//
// The header is either written whole before the payload, which any sink
// takes, or, on a sink that can go back, as a placeholder of the real one's
// size that finish() fills once wrapKey() has wrapped the file key, so that
// the wrapping (scrypt's seconds) can run beside the payload's encryption.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tavrin/engine_status.h>
#include "age/age_armor.h"
#include "age/age_header.h"
#include "age/age_payload.h"
#include "age/byte_io.h"
#include "ground/secure_buffer.h"

namespace tavrin::age {

// The exact size of an age file holding `plaintext` bytes under a header of
// `headerBytes` (the whole header through the MAC line's newline); none when
// that size does not fit in 64 bits.
std::optional<std::uint64_t> EncryptedFileSize(std::uint64_t headerBytes, std::uint64_t plaintext,
                                               bool armored);
// The header's size for stanzas of these shapes (bodies and arguments of the
// lengths the real ones will have).
std::uint64_t HeaderSize(const std::vector<Stanza>& shapes);

enum class HeaderTiming {
    First,  // wrapped and written before the payload
    Last,   // a placeholder first, the real header patched in by finish()
};

class NewAgeFile {
  public:
    // `out` must outlive the file; Last needs a sink whose patch() works.
    NewAgeFile(PatchableSink& out, bool armored);
    NewAgeFile(const NewAgeFile&) = delete;
    NewAgeFile& operator=(const NewAgeFile&) = delete;

    // Checks the recipients, makes the secrets and writes the header, or its
    // place, and the nonce. The recipients are used until the header is
    // built: in this call, or by wrapKey() for a header written last. Recipients
    // whose stanzas are known only once wrapped (a plugin's) are always
    // wrapped first, on the calling thread.
    EngineStatus start(std::span<const Recipient* const> recipients, HeaderTiming timing);
    // Whether start() left the header to finish().
    bool headerLast() const { return headerLast_; }
    // The header's bytes (the placeholder's as many).
    std::size_t headerBytes() const { return headerBytes_; }
    std::span<const unsigned char> payloadKey() const { return payloadKey_.bytes(); }
    // Where the payload goes, and the same for the payload's workers.
    PatchableSink& sink();
    PayloadOutput payloadOutput();
    // For a header written last: wraps the file key (any thread, once).
    EngineStatus wrapKey();
    // After the payload: ends the armor and writes the real header into its
    // place where it was left for now.
    EngineStatus finish();
    // Bytes written into `out` so far.
    std::uint64_t fileBytes() const { return counted_.written(); }

  private:
    EngineStatus writeStart(const std::string& header);

    CountingSink counted_;
    bool armored_;
    std::optional<ArmorWriter> armor_;
    std::span<const Recipient* const> recipients_;
    SecureBuffer fileKey_;
    std::array<unsigned char, kPayloadNonceSize> nonce_{};
    SecureBuffer payloadKey_;
    std::vector<Stanza> stanzas_;
    bool headerLast_ = false;
    std::size_t headerBytes_ = 0;
};

}  // namespace tavrin::age
