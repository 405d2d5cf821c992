#include "age_core.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "age_armor.h"
#include "age_header.h"
#include "age_payload.h"
#include "age_pipeline.h"

namespace tavrin::age {
namespace {

constexpr std::size_t kRawBuffer = 256 * 1024;
constexpr std::size_t kInnerBuffer = 64 * 1024;

unsigned Workers(const StreamOptions& options) {
    return options.workers != 0 ? options.workers : DefaultWorkerCount();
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

StreamResult Encrypt(ByteSource& plain, PatchableSink& rawOut,
                     std::span<const unsigned char> passphrase, const StreamOptions& options) {
    StreamResult result;
    result.armored = options.armored;
    if (!StartSodium()) return {EngineStatus::Internal};
    if (options.workFactor < 1 || options.workFactor > kDefaultMaxWorkFactor) {
        return {EngineStatus::BadArgument};
    }
    SecureBuffer fileKey = SecureBuffer::TryAllocate(kFileKeySize);
    if (fileKey.empty()) return {EngineStatus::OutOfMemory};
    randombytes_buf(fileKey.data(), fileKey.size());
    std::array<unsigned char, kScryptSaltSize> salt;
    randombytes_buf(salt.data(), salt.size());
    std::array<unsigned char, kPayloadNonceSize> nonce;
    randombytes_buf(nonce.data(), nonce.size());

    CountingSink counted(rawOut);
    const std::string placeholder = PlaceholderHeader(options.workFactor);
    ArmorWriter armor(counted, placeholder.size());
    PatchableSink& out = options.armored ? static_cast<PatchableSink&>(armor) : counted;

    // scrypt wraps the key on its own thread while the payload is encrypted.
    Stanza stanza;
    EngineStatus wrapStatus = EngineStatus::Internal;
    std::jthread wrapper;

    const auto run = [&]() -> EngineStatus {
        if (options.armored) {
            if (EngineStatus s = armor.start(); s != EngineStatus::Ok) return s;
        }
        const std::vector<unsigned char> reserved(placeholder.begin(), placeholder.end());
        if (EngineStatus s = out.write(reserved.data(), reserved.size()); s != EngineStatus::Ok) {
            return s;
        }
        if (EngineStatus s = out.write(nonce.data(), nonce.size()); s != EngineStatus::Ok) return s;
        SecureBuffer payloadKey;
        if (EngineStatus s = DerivePayloadKey(fileKey.bytes(), nonce, payloadKey);
            s != EngineStatus::Ok) {
            return s;
        }
        EngineStatus s;
        if (const auto size = plain.positionalSize()) {
            s = EncryptPayloadChunks(PayloadInput::Range(plain, 0, *size), out, payloadKey.bytes(),
                                     Workers(options), result.plaintextBytes);
        } else {
            BufferedSource in(plain, kRawBuffer);
            s = EncryptPayloadChunks(PayloadInput::Stream(in), out, payloadKey.bytes(),
                                     Workers(options), result.plaintextBytes);
        }
        if (s != EngineStatus::Ok) return s;
        if (options.armored) {
            if (s = armor.finish(); s != EngineStatus::Ok) return s;
        }
        wrapper.join();
        if (wrapStatus != EngineStatus::Ok) return wrapStatus;
        const std::string macInput = FormatHeaderForMac({stanza});
        unsigned char mac[kMacSize];
        if (!ComputeHeaderMac(fileKey.bytes(), macInput, mac)) return EngineStatus::OutOfMemory;
        const std::string header = CompleteHeader(macInput, mac);
        if (header.size() != placeholder.size()) return EngineStatus::Internal;
        return out.patch(0, reinterpret_cast<const unsigned char*>(header.data()), header.size());
    };
    try {
        wrapper = std::jthread([&] {
            if (options.beforeKdf) options.beforeKdf();
            wrapStatus = WrapScrypt(fileKey.bytes(), passphrase, options.workFactor, salt, stanza);
        });
        result.status = run();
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

StreamResult Decrypt(ByteSource& source, ByteSink& out, const Unwrap& unwrap,
                     const StreamOptions& options) {
    StreamResult result;
    if (!StartSodium()) return {EngineStatus::Internal};
    BufferedSource raw(source, kRawBuffer);
    std::uint64_t positionalBytes = 0;  // the file's size once its payload was read positionally
    const auto run = [&]() -> EngineStatus {
        bool armored = false;
        if (EngineStatus s = DetectArmor(raw, armored); s != EngineStatus::Ok) return s;
        result.armored = armored;
        ArmorReader armor(raw);
        BufferedAsSource rawAsSource(raw);
        ByteSource& decoded = armored ? static_cast<ByteSource&>(armor) : rawAsSource;
        BufferedSource in(decoded, kInnerBuffer);

        Header header;
        if (EngineStatus s = ReadHeader(in, header); s != EngineStatus::Ok) return s;
        SecureBuffer fileKey;
        if (EngineStatus s = unwrap(header, fileKey); s != EngineStatus::Ok) return s;
        if (EngineStatus s = VerifyHeaderMac(header, fileKey.bytes()); s != EngineStatus::Ok) {
            return s;
        }
        std::array<unsigned char, kPayloadNonceSize> nonce;
        const ReadResult r = in.readFull(nonce.data(), nonce.size());
        if (r.status != EngineStatus::Ok) return r.status;
        if (r.bytes != nonce.size()) return EngineStatus::NotAgeFile;
        SecureBuffer payloadKey;
        if (EngineStatus s = DerivePayloadKey(fileKey.bytes(), nonce, payloadKey);
            s != EngineStatus::Ok) {
            return s;
        }
        fileKey.reset();  // the payload key is all the rest needs
        const auto size = source.positionalSize();
        if (armored || !size) {
            return DecryptPayloadChunks(PayloadInput::Stream(in), out, payloadKey.bytes(),
                                        Workers(options), result.plaintextBytes);
        }
        // Binary input of known size: the workers read the chunks themselves,
        // from the first byte the header reader has not consumed.
        const std::uint64_t payloadAt =
            raw.sourceBytes() - raw.available().size() - in.available().size();
        if (payloadAt > *size) return EngineStatus::IoError;  // grew while read
        const EngineStatus s =
            DecryptPayloadChunks(PayloadInput::Range(source, payloadAt, *size), out,
                                 payloadKey.bytes(), Workers(options), result.plaintextBytes);
        positionalBytes = *size;
        return s;
    };
    try {
        result.status = run();
    } catch (const std::bad_alloc&) {
        result.status = EngineStatus::OutOfMemory;
    }
    result.fileBytes = std::max(raw.sourceBytes(), positionalBytes);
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
            if (options.beforeKdf) options.beforeKdf();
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
