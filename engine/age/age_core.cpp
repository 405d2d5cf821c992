#include "age/age_core.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "age/age_armor.h"
#include "age/age_header.h"
#include "age/age_input.h"
#include "age/age_payload.h"
#include "age/age_pipeline.h"
#include "age/streaming.h"

namespace tavrin::age {
namespace {

constexpr std::size_t kRawBuffer = 256 * 1024;
constexpr std::size_t kPlainBatchBytes = kBatchChunks * kChunkSize;

unsigned Workers(const StreamOptions& options) {
    return options.workers ? *options.workers : DefaultWorkerCount();
}

// Prepares the target's space on a thread of its own, from its start on, in
// steps, while the caller does something else (the KDF, the first batches):
// a write into space set aside earlier only copies, and on a memory file
// system the page allocation is most of a write's time, on the one thread
// that writes in order. Once the writes run, reserving only competes with
// them for the file's lock (steps let them in between). Stopped and joined
// when it goes out of scope.
class SpaceReservation {
  public:
    SpaceReservation(ByteSink& out, std::uint64_t bytes) {
        if (bytes < kWorthAThread) return;
        try {
            thread_ = std::jthread([&out, bytes](std::stop_token stop) {
                for (std::uint64_t at = 0; at < bytes && !stop.stop_requested(); at += kStep) {
                    if (!out.reserve(at, std::min(kStep, bytes - at))) return;
                }
            });
        } catch (const std::system_error&) {
            // No thread: the writes allocate the space as they go.
        }
    }

  private:
    static constexpr std::uint64_t kStep = std::uint64_t{4} << 20;
    // Below a batch's size the thread costs more than it takes off the writes.
    static constexpr std::uint64_t kWorthAThread = kPlainBatchBytes;
    std::jthread thread_;
};

// What an encryption reserves of its target before the writes catch up:
// about what the reservation gets through while the first batches are sealed.
constexpr std::uint64_t kReservedAhead = std::uint64_t{32} << 20;

// What a new file is made of: a fresh file key and payload nonce.
struct FreshSecrets {
    SecureBuffer fileKey = SecureBuffer::TryAllocate(kFileKeySize);
    std::array<unsigned char, kPayloadNonceSize> nonce{};

    bool make() {
        if (fileKey.empty()) return false;
        randombytes_buf(fileKey.data(), fileKey.size());
        randombytes_buf(nonce.data(), nonce.size());
        return true;
    }
};

// Where an encryption writes: the binary file, or its armor.
struct EncryptionTarget {
    CountingSink& counted;
    ArmorWriter& armor;
    bool armored;

    PatchableSink& sink() { return armored ? static_cast<PatchableSink&>(armor) : counted; }
};

// The header (or its reserved place), the nonce and the sealed payload.
EngineStatus WriteBody(const PayloadInput& plain, EncryptionTarget& target,
                       const std::string& header, const FreshSecrets& secrets, unsigned workers,
                       const StreamOptions& options, std::uint64_t& plaintextBytes) {
    PatchableSink& out = target.sink();
    if (target.armored) {
        if (EngineStatus s = target.armor.start(); s != EngineStatus::Ok) return s;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(header.data());
    if (EngineStatus s = out.write(bytes, header.size()); s != EngineStatus::Ok) return s;
    if (EngineStatus s = out.write(secrets.nonce.data(), secrets.nonce.size());
        s != EngineStatus::Ok) {
        return s;
    }
    SecureBuffer payloadKey;
    if (EngineStatus s = DerivePayloadKey(secrets.fileKey.bytes(), secrets.nonce, payloadKey);
        s != EngineStatus::Ok) {
        return s;
    }
    const PayloadOutput sealed =
        target.armored ? PayloadOutput::Armored(target.armor, header.size() + kPayloadNonceSize)
                       : PayloadOutput::Binary(target.counted);
    const PayloadRun run{payloadKey.bytes(), workers, options.observer};
    if (target.armored) {
        const EngineStatus s = SealPayload(plain, sealed, run, plaintextBytes);
        return s != EngineStatus::Ok ? s : target.armor.finish();
    }
    return SealPayload(plain, sealed, run, plaintextBytes);
}

// Fills the reserved place with the real header once the key is wrapped.
EngineStatus PatchHeader(PatchableSink& out, const std::vector<Stanza>& stanzas,
                         const FreshSecrets& secrets, const std::string& placeholder) {
    const std::string header = SealHeader(stanzas, secrets.fileKey.bytes());
    if (header.empty()) return EngineStatus::OutOfMemory;
    if (header.size() != placeholder.size()) return EngineStatus::Internal;
    return out.patch(0, reinterpret_cast<const unsigned char*>(header.data()), header.size());
}

// What every encryption starts from: the crypto library, recipients that
// may go together, and fresh secrets.
EngineStatus StartEncryption(std::span<const Recipient* const> recipients, FreshSecrets& secrets) {
    if (!StartSodium()) return EngineStatus::Internal;
    if (EngineStatus s = CheckRecipients(recipients); s != EngineStatus::Ok) return s;
    return secrets.make() ? EngineStatus::Ok : EngineStatus::OutOfMemory;
}

StreamResult Encrypt(ByteSource& plain, PatchableSink& rawOut,
                     std::span<const Recipient* const> recipients, const StreamOptions& options) {
    StreamResult result;
    result.armored = options.armored;
    FreshSecrets secrets;
    if (EngineStatus s = StartEncryption(recipients, secrets); s != EngineStatus::Ok) return {s};
    CountingSink counted(rawOut);
    // Recipients whose stanzas are known only once wrapped (a plugin's, which
    // may also talk to the user) are wrapped first, on the calling thread, and
    // the real header takes the placeholder's place.
    std::vector<Stanza> stanzas;
    const bool wrapFirst = !ShapesKnownAhead(recipients);
    if (wrapFirst) {
        if (EngineStatus s = WrapFileKey(recipients, secrets.fileKey.bytes(), stanzas);
            s != EngineStatus::Ok) {
            return {s};
        }
    }
    const std::string placeholder =
        wrapFirst ? SealHeader(stanzas, secrets.fileKey.bytes()) : PlaceholderHeader(recipients);
    if (placeholder.empty()) return {EngineStatus::OutOfMemory};
    ArmorWriter armor(counted, placeholder.size());
    EncryptionTarget target{counted, armor, options.armored};
    const auto size = plain.positionalSize();
    // A payload of one batch is all done on the calling thread: no thread
    // pays for itself there.
    const unsigned workers = options.workers ? *options.workers
                             : size          ? WorkersWorthFor(*size, DefaultWorkerCount())
                                             : DefaultWorkerCount();
    // Otherwise the key is wrapped (scrypt: seconds) on its own thread while
    // the payload is encrypted, unless the payload is that small.
    EngineStatus wrapStatus = wrapFirst ? EngineStatus::Ok : EngineStatus::Internal;
    const auto wrap = [&] {
        try {
            wrapStatus = WrapFileKey(recipients, secrets.fileKey.bytes(), stanzas);
        } catch (const std::bad_alloc&) {
            wrapStatus = EngineStatus::OutOfMemory;
        }
    };
    std::jthread wrapper;
    try {
        if (!wrapFirst && workers == 0 && size) {
            wrap();
        } else if (!wrapFirst) {
            wrapper = std::jthread(wrap);
        }
        std::optional<BufferedSource> stream;
        std::optional<SpaceReservation> reserving;
        PayloadInput input;
        if (size) {
            input = PayloadInput::Range(plain, 0, *size);
            // A source of known size makes a file of known size; its first
            // part is set aside while the workers seal the first batches.
            const auto fileBytes = EncryptedFileSize(placeholder.size(), *size, options.armored);
            if (fileBytes) reserving.emplace(rawOut, std::min(*fileBytes, kReservedAhead));
        } else {
            stream.emplace(plain, kRawBuffer);
            input = PayloadInput::Stream(*stream);
        }
        result.status =
            WriteBody(input, target, placeholder, secrets, workers, options, result.plaintextBytes);
        if (wrapper.joinable()) wrapper.join();
        if (result.status == EngineStatus::Ok) result.status = wrapStatus;
        if (result.status == EngineStatus::Ok && !wrapFirst) {
            result.status = PatchHeader(target.sink(), stanzas, secrets, placeholder);
        }
    } catch (const std::bad_alloc&) {
        result.status = EngineStatus::OutOfMemory;
    } catch (const std::system_error&) {
        result.status = EngineStatus::Internal;  // no thread for scrypt
    }
    if (wrapper.joinable()) wrapper.join();
    result.fileBytes = counted.written();
    return result;
}

StreamResult EncryptInOrder(ByteSource& plain, ByteSink& rawOut,
                            std::span<const Recipient* const> recipients,
                            const StreamOptions& options) {
    StreamResult result;
    result.armored = options.armored;
    FreshSecrets secrets;
    if (EngineStatus s = StartEncryption(recipients, secrets); s != EngineStatus::Ok) return {s};
    AppendOnlySink inOrder(rawOut);
    CountingSink counted(inOrder);
    try {
        std::vector<Stanza> stanzas;
        if (EngineStatus s = WrapFileKey(recipients, secrets.fileKey.bytes(), stanzas);
            s != EngineStatus::Ok) {
            return {s};
        }
        const std::string header = SealHeader(stanzas, secrets.fileKey.bytes());
        if (header.empty()) return {EngineStatus::OutOfMemory};
        ArmorWriter armor(counted, 0);
        EncryptionTarget target{counted, armor, options.armored};
        // One batch and a byte more tell whether a second batch follows.
        BufferedSource in(plain, kPlainBatchBytes + 1);
        if (EngineStatus s = in.fill(kPlainBatchBytes + 1); s != EngineStatus::Ok) return {s};
        const bool oneBatch = in.available().size() <= kPlainBatchBytes;
        const unsigned workers = options.workers ? *options.workers
                                 : oneBatch      ? 0
                                                 : Workers(options);
        result.status = WriteBody(PayloadInput::Stream(in), target, header, secrets, workers,
                                  options, result.plaintextBytes);
    } catch (const std::bad_alloc&) {
        result.status = EngineStatus::OutOfMemory;
    }
    result.fileBytes = counted.written();
    return result;
}

// The plaintext a file of this size holds when its payload starts at
// `payloadAt`, at least: exact for binary, a little less for armor, whose
// lines may end in CRLF and which may have whitespace around. 0 for a stream.
std::uint64_t ExpectedPlaintext(const AgeInput& input, std::uint64_t payloadAt) {
    const auto size = input.source().positionalSize();
    if (!size) return 0;
    std::uint64_t fileBytes = *size;
    if (input.armored()) {
        const std::uint64_t around =
            kArmorBegin.size() + kArmorEnd.size() + 4 + 2 * kArmorMaxWhitespace;
        fileBytes = *size > around ? (*size - around) / (kArmorColumns + 2) * kArmorLineBytes : 0;
    }
    if (fileBytes <= payloadAt) return 0;
    const std::uint64_t sealed = fileBytes - payloadAt;
    const std::uint64_t chunks = (sealed + kSealedChunkSize - 1) / kSealedChunkSize;
    return sealed > chunks * kTagSize ? sealed - chunks * kTagSize : 0;
}

// Where the payload's chunks come from: armor lines, a stream, or the rest of
// a binary file of known size, which the workers read from the first byte the
// header reader has not consumed. `positionalBytes` is then the file's size.
EngineStatus PayloadSource(AgeInput& input, PayloadInput& payload, std::uint64_t& positionalBytes) {
    const auto size = input.source().positionalSize();
    if (input.armored()) {
        payload = PayloadInput::Armor(input.armor(), input.consumed());
    } else if (!size) {
        payload = PayloadInput::Stream(input.file());
    } else {
        const std::uint64_t at = input.consumed();
        if (at > *size) return EngineStatus::Io;  // grew while read
        payload = PayloadInput::Range(input.source(), at, *size);
        positionalBytes = *size;
    }
    return EngineStatus::Ok;
}

EngineStatus DecryptInto(AgeInput& input, ByteSink& out,
                         std::span<const Identity* const> identities, const StreamOptions& options,
                         StreamResult& result, std::uint64_t& positionalBytes) {
    const FileKeyUnwrapper unwrap = [&](const Header& header, SecureBuffer& fileKey,
                                        std::string& why) {
        // As much as the KDF leaves time for: stopped when it ends.
        const SpaceReservation reserving(
            out, ExpectedPlaintext(input, input.consumed() + kPayloadNonceSize));
        const EngineStatus s = UnwrapFileKey(header, identities, fileKey, result.failure);
        if (s != EngineStatus::Ok) why = result.failure.describe();
        return s;
    };
    SecureBuffer payloadKey;
    OpeningFailure failure;
    const EngineStatus opened = OpenPayloadKey(input, unwrap, payloadKey, failure);
    result.armored = input.armored();
    if (opened != EngineStatus::Ok) {
        if (failure.header != UnwrapReason::None) result.failure.reason = failure.header;
        return opened;
    }
    PayloadInput payload;
    if (EngineStatus s = PayloadSource(input, payload, positionalBytes); s != EngineStatus::Ok) {
        return s;
    }
    const unsigned workers =
        options.workers || !input.source().positionalSize()
            ? Workers(options)
            : WorkersWorthFor(ExpectedPlaintext(input, input.consumed()), DefaultWorkerCount());
    return OpenPayload(payload, out, {payloadKey.bytes(), workers, options.observer},
                       result.plaintextBytes);
}

StreamResult Decrypt(ByteSource& source, ByteSink& out, std::span<const Identity* const> identities,
                     const StreamOptions& options) {
    StreamResult result;
    AgeInput input(source, ArmorReader::KeepLines::ForText, kRawBuffer);
    std::uint64_t positionalBytes = 0;
    try {
        result.status = DecryptInto(input, out, identities, options, result, positionalBytes);
    } catch (const std::bad_alloc&) {
        result.status = EngineStatus::OutOfMemory;
    }
    result.fileBytes = std::max(input.sourceBytes(), positionalBytes);
    return result;
}

// An identity that already knows the file key, whatever the stanzas say.
class KnownFileKey : public Identity {
  public:
    explicit KnownFileKey(std::span<const unsigned char> fileKey) : fileKey_(fileKey) {}
    EngineStatus unwrap(std::span<const Stanza>, SecureBuffer& key, UnwrapFailure&) const override {
        if (fileKey_.size() != kFileKeySize) return EngineStatus::BadArgument;
        key = SecureBuffer::TryAllocate(kFileKeySize);
        if (key.empty()) return EngineStatus::OutOfMemory;
        std::copy(fileKey_.begin(), fileKey_.end(), key.data());
        return EngineStatus::Ok;
    }

  private:
    std::span<const unsigned char> fileKey_;
};

}  // namespace

StreamResult EncryptStream(ByteSource& plain, PatchableSink& out,
                           std::span<const Recipient* const> recipients,
                           const StreamOptions& options) {
    return Encrypt(plain, out, recipients, options);
}

StreamResult EncryptStreamInOrder(ByteSource& plain, ByteSink& out,
                                  std::span<const Recipient* const> recipients,
                                  const StreamOptions& options) {
    return EncryptInOrder(plain, out, recipients, options);
}

StreamResult EncryptStream(ByteSource& plain, PatchableSink& out,
                           std::span<const unsigned char> passphrase,
                           const StreamOptions& options) {
    if (options.workFactor < 1 || options.workFactor > kDefaultMaxWorkFactor) {
        return {EngineStatus::BadArgument};
    }
    try {
        const ScryptRecipient recipient(passphrase, options.workFactor);
        const Recipient* const recipients[] = {&recipient};
        return Encrypt(plain, out, recipients, options);
    } catch (const std::bad_alloc&) {
        return {EngineStatus::OutOfMemory};
    }
}

StreamResult DecryptStream(ByteSource& in, ByteSink& out,
                           std::span<const Identity* const> identities,
                           const StreamOptions& options) {
    return Decrypt(in, out, identities, options);
}

StreamResult DecryptStream(ByteSource& in, ByteSink& out, std::span<const unsigned char> passphrase,
                           const StreamOptions& options) {
    try {
        const ScryptIdentity identity(passphrase, options.maxWorkFactor);
        const Identity* const identities[] = {&identity};
        return Decrypt(in, out, identities, options);
    } catch (const std::bad_alloc&) {
        return {EngineStatus::OutOfMemory};
    }
}

StreamResult DecryptWithFileKey(ByteSource& in, ByteSink& out,
                                std::span<const unsigned char> fileKey,
                                const StreamOptions& options) {
    const KnownFileKey identity(fileKey);
    const Identity* const identities[] = {&identity};
    return Decrypt(in, out, identities, options);
}

}  // namespace tavrin::age
