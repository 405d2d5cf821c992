#include "age/age_core.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "age/age_armor.h"
#include "age/age_header.h"
#include "age/age_payload.h"
#include "age/age_pipeline.h"

namespace tavrin::age {
namespace {

constexpr std::size_t kRawBuffer = 256 * 1024;
constexpr std::size_t kInnerBuffer = 64 * 1024;

unsigned Workers(const StreamOptions& options) {
    return options.workers ? *options.workers : DefaultWorkerCount();
}

// The header an encryption writes has a fixed length for a given work factor:
// format it with placeholder bytes to learn it.
std::string PlaceholderHeader(int workFactor) {
    Stanza stanza;
    stanza.type = kScryptType;
    stanza.args = {std::string(22, 'A'), std::to_string(workFactor)};
    stanza.body.assign(kScryptBodySize, 0);
    const unsigned char zeroMac[kMacSize] = {};
    return CompleteHeader(FormatHeaderForMac({stanza}), zeroMac);
}

// What a new file is made of: a fresh file key, scrypt salt and payload nonce.
struct FreshSecrets {
    SecureBuffer fileKey = SecureBuffer::TryAllocate(kFileKeySize);
    std::array<unsigned char, kScryptSaltSize> salt{};
    std::array<unsigned char, kPayloadNonceSize> nonce{};

    bool make() {
        if (fileKey.empty()) return false;
        randombytes_buf(fileKey.data(), fileKey.size());
        randombytes_buf(salt.data(), salt.size());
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

// The reserved header, the nonce and the sealed payload.
EngineStatus WriteBody(ByteSource& plain, EncryptionTarget& target, const std::string& placeholder,
                       const FreshSecrets& secrets, const StreamOptions& options,
                       std::uint64_t& plaintextBytes) {
    PatchableSink& out = target.sink();
    if (target.armored) {
        if (EngineStatus s = target.armor.start(); s != EngineStatus::Ok) return s;
    }
    const auto* reserved = reinterpret_cast<const unsigned char*>(placeholder.data());
    if (EngineStatus s = out.write(reserved, placeholder.size()); s != EngineStatus::Ok) return s;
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
        target.armored
            ? PayloadOutput::Armored(target.armor, placeholder.size() + kPayloadNonceSize)
            : PayloadOutput::Binary(target.counted);
    const PayloadRun run{payloadKey.bytes(), Workers(options)};
    if (const auto size = plain.positionalSize()) {
        return SealPayload(PayloadInput::Range(plain, 0, *size), sealed, run, plaintextBytes);
    }
    BufferedSource in(plain, kRawBuffer);
    return SealPayload(PayloadInput::Stream(in), sealed, run, plaintextBytes);
}

// Fills the reserved place with the real header once scrypt has wrapped the key.
EngineStatus PatchHeader(PatchableSink& out, const Stanza& stanza, const FreshSecrets& secrets,
                         const std::string& placeholder) {
    const std::string macInput = FormatHeaderForMac({stanza});
    unsigned char mac[kMacSize];
    if (!ComputeHeaderMac(secrets.fileKey.bytes(), macInput, mac)) return EngineStatus::OutOfMemory;
    const std::string header = CompleteHeader(macInput, mac);
    if (header.size() != placeholder.size()) return EngineStatus::Internal;
    return out.patch(0, reinterpret_cast<const unsigned char*>(header.data()), header.size());
}

StreamResult Encrypt(ByteSource& plain, PatchableSink& rawOut,
                     std::span<const unsigned char> passphrase, const StreamOptions& options) {
    StreamResult result;
    result.armored = options.armored;
    if (!StartSodium()) return {EngineStatus::Internal};
    if (options.workFactor < 1 || options.workFactor > kDefaultMaxWorkFactor) {
        return {EngineStatus::BadArgument};
    }
    FreshSecrets secrets;
    if (!secrets.make()) return {EngineStatus::OutOfMemory};
    CountingSink counted(rawOut);
    const std::string placeholder = PlaceholderHeader(options.workFactor);
    ArmorWriter armor(counted, placeholder.size());
    EncryptionTarget target{counted, armor, options.armored};
    // scrypt wraps the key on its own thread while the payload is encrypted.
    Stanza stanza;
    EngineStatus wrapStatus = EngineStatus::Internal;
    std::jthread wrapper;
    try {
        wrapper = std::jthread([&] {
            wrapStatus = WrapScrypt(secrets.fileKey.bytes(), passphrase, options.workFactor,
                                    secrets.salt, stanza);
        });
        result.status =
            WriteBody(plain, target, placeholder, secrets, options, result.plaintextBytes);
        if (result.status == EngineStatus::Ok && options.armored) result.status = armor.finish();
        wrapper.join();
        if (result.status == EngineStatus::Ok) result.status = wrapStatus;
        if (result.status == EngineStatus::Ok) {
            result.status = PatchHeader(target.sink(), stanza, secrets, placeholder);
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

using Unwrap = std::function<EngineStatus(const Header&, SecureBuffer&)>;

// The input of a decryption: the raw bytes, and the age file in them (the
// bytes themselves, or what their armor decodes to).
struct DecryptionInput {
    explicit DecryptionInput(ByteSource& source)
        : source(source), raw(source, kRawBuffer), rawAsSource(raw) {}

    EngineStatus start() {
        if (EngineStatus s = DetectArmor(raw, armored); s != EngineStatus::Ok) return s;
        in.emplace(armored ? static_cast<ByteSource&>(armor) : rawAsSource, kInnerBuffer);
        return EngineStatus::Ok;
    }
    // Bytes of the age file the header reader has taken.
    std::uint64_t taken() const { return in->sourceBytes() - in->available().size(); }

    ByteSource& source;
    BufferedSource raw;
    ArmorReader armor{raw, ArmorReader::KeepLines::ForText};
    BufferedAsSource rawAsSource;
    std::optional<BufferedSource> in;
    bool armored = false;
    std::uint64_t positionalBytes = 0;  // the size, once the payload was read positionally
};

// The plaintext a file of this size holds when its payload starts at
// `payloadAt`, at least: exact for binary, a little less for armor, whose
// lines may end in CRLF and which may have whitespace around. 0 for a stream.
std::uint64_t ExpectedPlaintext(const DecryptionInput& input, std::uint64_t payloadAt) {
    const auto size = input.source.positionalSize();
    if (!size) return 0;
    std::uint64_t fileBytes = *size;
    if (input.armored) {
        const std::uint64_t around =
            kArmorBegin.size() + kArmorEnd.size() + 4 + 2 * kArmorMaxWhitespace;
        fileBytes = *size > around ? (*size - around) / (kArmorColumns + 2) * kArmorLineBytes : 0;
    }
    if (fileBytes <= payloadAt) return 0;
    const std::uint64_t sealed = fileBytes - payloadAt;
    const std::uint64_t chunks = (sealed + kSealedChunkSize - 1) / kSealedChunkSize;
    return sealed > chunks * kTagSize ? sealed - chunks * kTagSize : 0;
}

// Prepares the target's space on a thread of its own while the caller runs
// the KDF; joined when it goes out of scope, before anything is written.
class SpaceReservation {
  public:
    SpaceReservation(ByteSink& out, std::uint64_t bytes) {
        if (bytes == 0) return;
        try {
            thread_ = std::jthread([&out, bytes] { out.reserve(bytes); });
        } catch (const std::system_error&) {
            // No thread: the writes allocate the space as they go.
        }
    }

  private:
    std::jthread thread_;
};

// scrypt (through `unwrap`) and the header MAC, then the nonce: the payload key.
EngineStatus UnwrapPayloadKey(DecryptionInput& input, const Header& header, const Unwrap& unwrap,
                              SecureBuffer& payloadKey) {
    SecureBuffer fileKey;
    if (EngineStatus s = unwrap(header, fileKey); s != EngineStatus::Ok) return s;
    if (EngineStatus s = VerifyHeaderMac(header, fileKey.bytes()); s != EngineStatus::Ok) return s;
    std::array<unsigned char, kPayloadNonceSize> nonce;
    const ReadResult r = input.in->readFull(nonce.data(), nonce.size());
    if (r.status != EngineStatus::Ok) return r.status;
    if (r.bytes != nonce.size()) return EngineStatus::NotAgeFile;
    return DerivePayloadKey(fileKey.bytes(), nonce, payloadKey);
}

// Where the payload's chunks come from: armor lines, a stream, or the rest of
// a binary file of known size, which the workers read from the first byte the
// header reader has not consumed.
EngineStatus PayloadSource(DecryptionInput& input, PayloadInput& payload) {
    const auto size = input.source.positionalSize();
    if (input.armored) {
        payload = PayloadInput::Armor(input.armor, input.taken());
    } else if (!size) {
        payload = PayloadInput::Stream(*input.in);
    } else {
        const std::uint64_t at =
            input.raw.sourceBytes() - input.raw.available().size() - input.in->available().size();
        if (at > *size) return EngineStatus::IoError;  // grew while read
        payload = PayloadInput::Range(input.source, at, *size);
        input.positionalBytes = *size;
    }
    return EngineStatus::Ok;
}

EngineStatus DecryptInto(DecryptionInput& input, ByteSink& out, const Unwrap& unwrap,
                         const StreamOptions& options, StreamResult& result) {
    if (EngineStatus s = input.start(); s != EngineStatus::Ok) return s;
    result.armored = input.armored;
    Header header;
    if (EngineStatus s = ReadHeader(*input.in, header); s != EngineStatus::Ok) return s;
    SecureBuffer payloadKey;
    {
        const SpaceReservation reserving(
            out, ExpectedPlaintext(input, input.taken() + kPayloadNonceSize));
        if (EngineStatus s = UnwrapPayloadKey(input, header, unwrap, payloadKey);
            s != EngineStatus::Ok) {
            return s;
        }
    }
    PayloadInput payload;
    if (EngineStatus s = PayloadSource(input, payload); s != EngineStatus::Ok) return s;
    return OpenPayload(payload, out, {payloadKey.bytes(), Workers(options)}, result.plaintextBytes);
}

StreamResult Decrypt(ByteSource& source, ByteSink& out, const Unwrap& unwrap,
                     const StreamOptions& options) {
    StreamResult result;
    if (!StartSodium()) return {EngineStatus::Internal};
    DecryptionInput input(source);
    try {
        result.status = DecryptInto(input, out, unwrap, options, result);
    } catch (const std::bad_alloc&) {
        result.status = EngineStatus::OutOfMemory;
    }
    result.fileBytes = std::max(input.raw.sourceBytes(), input.positionalBytes);
    return result;
}

}  // namespace

StreamResult EncryptStream(ByteSource& plain, PatchableSink& out,
                           std::span<const unsigned char> passphrase,
                           const StreamOptions& options) {
    return Encrypt(plain, out, passphrase, options);
}

StreamResult DecryptStream(ByteSource& in, ByteSink& out, std::span<const unsigned char> passphrase,
                           const StreamOptions& options) {
    return Decrypt(
        in, out,
        [&](const Header& header, SecureBuffer& fileKey) {
            return UnwrapWithPassphrase(header, passphrase, options.maxWorkFactor, fileKey);
        },
        options);
}

StreamResult DecryptWithFileKey(ByteSource& in, ByteSink& out,
                                std::span<const unsigned char> fileKey,
                                const StreamOptions& options) {
    return Decrypt(
        in, out,
        [&](const Header&, SecureBuffer& key) {
            if (fileKey.size() != kFileKeySize) return EngineStatus::BadArgument;
            key = SecureBuffer::TryAllocate(kFileKeySize);
            if (key.empty()) return EngineStatus::OutOfMemory;
            std::copy(fileKey.begin(), fileKey.end(), key.data());
            return EngineStatus::Ok;
        },
        options);
}

}  // namespace tavrin::age
