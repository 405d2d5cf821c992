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
#include "age/new_age_file.h"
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
    // Below two batches the thread costs more than it takes off the writes:
    // a 1 MiB file (one batch, and a little more with its header and tags)
    // took 4 to 7 % more CPU time with it, both ways.
    static constexpr std::uint64_t kWorthAThread = 2 * kPlainBatchBytes;
    std::jthread thread_;
};

// What an encryption reserves of its target before the writes catch up:
// about what the reservation gets through while the first batches are sealed.
constexpr std::uint64_t kReservedAhead = std::uint64_t{32} << 20;

// The workers a payload is worth, and where it comes from: a source of known
// size read positionally by the workers; a stream read in order, through
// `stream`. A stream into a sink that cannot go back is looked at first: one
// that ends within its first batch is encrypted on the calling thread alone,
// where threads would only cost.
EngineStatus PlainInput(ByteSource& plain, HeaderTiming timing, const StreamOptions& options,
                        std::optional<BufferedSource>& stream, PayloadInput& input,
                        unsigned& workers) {
    if (const auto size = plain.positionalSize()) {
        input = PayloadInput::Range(plain, 0, *size);
        workers = options.workers ? *options.workers : WorkersWorthFor(*size, DefaultWorkerCount());
        return EngineStatus::Ok;
    }
    if (timing == HeaderTiming::Last) {
        stream.emplace(plain, kRawBuffer);
        input = PayloadInput::Stream(*stream);
        workers = Workers(options);
        return EngineStatus::Ok;
    }
    // One batch and a byte more tell whether a second batch follows.
    stream.emplace(plain, kPlainBatchBytes + 1);
    if (EngineStatus s = stream->fill(kPlainBatchBytes + 1); s != EngineStatus::Ok) return s;
    input = PayloadInput::Stream(*stream);
    const bool oneBatch = stream->available().size() <= kPlainBatchBytes;
    workers = options.workers ? *options.workers : oneBatch ? 0 : Workers(options);
    return EngineStatus::Ok;
}

// The payload sealed into the started file, the key wrapped beside it on a
// thread of its own (scrypt: seconds) where the header is written last and
// the payload worth threads; then the file finished.
EngineStatus SealInto(NewAgeFile& file, ByteSource& plain, PatchableSink& rawOut,
                      HeaderTiming timing, const StreamOptions& options,
                      std::uint64_t& plaintextBytes) {
    std::optional<BufferedSource> stream;
    PayloadInput input;
    unsigned workers = 0;
    if (EngineStatus s = PlainInput(plain, timing, options, stream, input, workers);
        s != EngineStatus::Ok) {
        return s;
    }
    EngineStatus wrapStatus = EngineStatus::Ok;
    const auto wrap = [&] {
        try {
            wrapStatus = file.wrapKey();
        } catch (const std::bad_alloc&) {
            wrapStatus = EngineStatus::OutOfMemory;
        }
    };
    std::jthread wrapper;
    if (file.headerLast() && workers == 0 && !stream) {
        wrap();
    } else if (file.headerLast()) {
        wrapper = std::jthread(wrap);
    }
    std::optional<SpaceReservation> reserving;
    if (const auto size = plain.positionalSize()) {
        // A source of known size makes a file of known size; its first part
        // is set aside while the workers seal the first batches. Without
        // workers it would only compete with the calling thread's writes.
        const auto fileBytes = EncryptedFileSize(file.headerBytes(), *size, options.armored);
        if (fileBytes && workers > 0) {
            reserving.emplace(rawOut, std::min(*fileBytes, kReservedAhead));
        }
    }
    if (options.observer != nullptr) {
        options.observer->payloadExpected(plain.positionalSize().value_or(0));
    }
    const PayloadRun run{file.payloadKey(), workers, options.observer};
    EngineStatus status = SealPayload(input, file.payloadOutput(), run, plaintextBytes);
    if (wrapper.joinable()) wrapper.join();
    if (status == EngineStatus::Ok) status = wrapStatus;
    return status == EngineStatus::Ok ? file.finish() : status;
}

StreamResult Encrypt(ByteSource& plain, PatchableSink& rawOut,
                     std::span<const Recipient* const> recipients, const StreamOptions& options,
                     HeaderTiming timing) {
    StreamResult result;
    result.armored = options.armored;
    NewAgeFile file(rawOut, options.armored);
    try {
        result.status = file.start(recipients, timing);
        if (result.status == EngineStatus::Ok) {
            result.status = SealInto(file, plain, rawOut, timing, options, result.plaintextBytes);
        }
    } catch (const std::bad_alloc&) {
        result.status = EngineStatus::OutOfMemory;
    } catch (const std::system_error&) {
        result.status = EngineStatus::Internal;  // no thread for scrypt
    }
    result.fileBytes = file.fileBytes();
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

EngineStatus DecryptInto(AgeInput& input, ByteSink& out, const FileKeyUnwrapper& unwrap,
                         const StreamOptions& options, StreamResult& result,
                         std::uint64_t& positionalBytes) {
    const FileKeyUnwrapper reservingMeanwhile = [&](const Header& header, SecureBuffer& fileKey,
                                                    std::string& why) {
        // As much as the KDF leaves time for: stopped when it ends.
        const SpaceReservation reserving(
            out, ExpectedPlaintext(input, input.consumed() + kPayloadNonceSize));
        return unwrap(header, fileKey, why);
    };
    SecureBuffer payloadKey;
    OpeningFailure failure;
    const EngineStatus opened = OpenPayloadKey(input, reservingMeanwhile, payloadKey, failure);
    result.armored = input.armored();
    if (opened != EngineStatus::Ok) {
        if (failure.header != UnwrapReason::None) result.failure.reason = failure.header;
        result.why = std::move(failure.why);
        return opened;
    }
    PayloadInput payload;
    if (EngineStatus s = PayloadSource(input, payload, positionalBytes); s != EngineStatus::Ok) {
        return s;
    }
    const std::uint64_t expected = ExpectedPlaintext(input, input.consumed());
    if (options.observer != nullptr) options.observer->payloadExpected(expected);
    const unsigned workers = options.workers || !input.source().positionalSize()
                                 ? Workers(options)
                                 : WorkersWorthFor(expected, DefaultWorkerCount());
    return OpenPayload(payload, out, {payloadKey.bytes(), workers, options.observer},
                       result.plaintextBytes, &result.why);
}

void Decrypt(ByteSource& source, ByteSink& out, const FileKeyUnwrapper& unwrap,
             const StreamOptions& options, StreamResult& result) {
    AgeInput input(source, ArmorReader::KeepLines::ForText, kRawBuffer);
    std::uint64_t positionalBytes = 0;
    try {
        result.status = DecryptInto(input, out, unwrap, options, result, positionalBytes);
    } catch (const std::bad_alloc&) {
        result.status = EngineStatus::OutOfMemory;
    }
    result.fileBytes = std::max(input.sourceBytes(), positionalBytes);
}

StreamResult Decrypt(ByteSource& source, ByteSink& out, std::span<const Identity* const> identities,
                     const StreamOptions& options) {
    StreamResult result;
    const FileKeyUnwrapper unwrap = [&](const Header& header, SecureBuffer& fileKey,
                                        std::string& why) {
        const EngineStatus s = UnwrapFileKey(header, identities, fileKey, result.failure);
        if (s != EngineStatus::Ok) why = result.failure.describe();
        return s;
    };
    Decrypt(source, out, unwrap, options, result);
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
    return Encrypt(plain, out, recipients, options, HeaderTiming::Last);
}

StreamResult EncryptStreamInOrder(ByteSource& plain, ByteSink& out,
                                  std::span<const Recipient* const> recipients,
                                  const StreamOptions& options) {
    AppendOnlySink inOrder(out);
    return Encrypt(plain, inOrder, recipients, options, HeaderTiming::First);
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
        return Encrypt(plain, out, recipients, options, HeaderTiming::Last);
    } catch (const std::bad_alloc&) {
        return {EngineStatus::OutOfMemory};
    }
}

StreamResult DecryptStream(ByteSource& in, ByteSink& out,
                           std::span<const Identity* const> identities,
                           const StreamOptions& options) {
    return Decrypt(in, out, identities, options);
}

StreamResult DecryptStream(ByteSource& in, ByteSink& out, const FileKeyUnwrapper& unwrap,
                           const StreamOptions& options) {
    StreamResult result;
    Decrypt(in, out, unwrap, options, result);
    return result;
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
