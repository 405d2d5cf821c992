#include "age/new_age_file.h"

#include <sodium.h>

#include <algorithm>

namespace tavrin::age {

namespace {

// Sums and products that report a result past 64 bits instead of wrapping.
bool Add(std::uint64_t& sum, std::uint64_t term) {
    return !__builtin_add_overflow(sum, term, &sum);
}
bool Multiply(std::uint64_t& product, std::uint64_t factor) {
    return !__builtin_mul_overflow(product, factor, &product);
}

std::optional<std::uint64_t> ArmoredSize(std::uint64_t binary) {
    std::uint64_t base64 = binary / 3 + (binary % 3 != 0);
    const std::uint64_t lines = binary / kArmorLineBytes + (binary % kArmorLineBytes != 0);
    if (!Multiply(base64, 4) || !Add(base64, lines) ||
        !Add(base64, kArmorBegin.size() + 1 + kArmorEnd.size() + 1)) {
        return std::nullopt;
    }
    return base64;
}

}  // namespace

std::optional<std::uint64_t> EncryptedFileSize(std::uint64_t headerBytes, std::uint64_t plaintext,
                                               bool armored) {
    std::uint64_t tags =
        std::max<std::uint64_t>(1, plaintext / kChunkSize + (plaintext % kChunkSize != 0));
    std::uint64_t binary = headerBytes;
    if (!Multiply(tags, kTagSize) || !Add(binary, kPayloadNonceSize) || !Add(binary, plaintext) ||
        !Add(binary, tags)) {
        return std::nullopt;
    }
    return armored ? ArmoredSize(binary) : binary;
}

std::uint64_t HeaderSize(const std::vector<Stanza>& shapes) {
    const unsigned char zeroMac[kMacSize] = {};
    return CompleteHeader(FormatHeaderForMac(shapes), zeroMac).size();
}

NewAgeFile::NewAgeFile(PatchableSink& out, bool armored) : counted_(out), armored_(armored) {}

PatchableSink& NewAgeFile::sink() {
    return armor_ ? static_cast<PatchableSink&>(*armor_) : counted_;
}

PayloadOutput NewAgeFile::payloadOutput() {
    return armor_ ? PayloadOutput::Armored(*armor_, headerBytes_ + kPayloadNonceSize)
                  : PayloadOutput::Binary(counted_);
}

EngineStatus NewAgeFile::start(std::span<const Recipient* const> recipients, HeaderTiming timing) {
    if (!StartSodium()) return EngineStatus::Internal;
    if (EngineStatus s = CheckRecipients(recipients); s != EngineStatus::Ok) return s;
    fileKey_ = SecureBuffer::TryAllocate(kFileKeySize);
    if (fileKey_.empty()) return EngineStatus::OutOfMemory;
    randombytes_buf(fileKey_.data(), fileKey_.size());
    randombytes_buf(nonce_.data(), nonce_.size());
    recipients_ = recipients;
    headerLast_ = timing == HeaderTiming::Last && ShapesKnownAhead(recipients);
    std::string header;
    if (headerLast_) {
        header = PlaceholderHeader(recipients);
        if (header.empty()) return EngineStatus::OutOfMemory;
    } else if (EngineStatus s = BuildHeader(recipients, fileKey_.bytes(), header);
               s != EngineStatus::Ok) {
        return s;
    }
    const EngineStatus s = writeStart(header);
    if (!headerLast_) fileKey_ = SecureBuffer();  // the payload key is all that is left to use
    return s;
}

EngineStatus NewAgeFile::writeStart(const std::string& header) {
    headerBytes_ = header.size();
    if (armored_) {
        // A header written last is patched into lines the armor keeps.
        armor_.emplace(counted_, headerLast_ ? headerBytes_ : 0);
        if (EngineStatus s = armor_->start(); s != EngineStatus::Ok) return s;
    }
    PatchableSink& out = sink();
    const auto* bytes = reinterpret_cast<const unsigned char*>(header.data());
    if (EngineStatus s = out.write(bytes, header.size()); s != EngineStatus::Ok) return s;
    if (EngineStatus s = out.write(nonce_.data(), nonce_.size()); s != EngineStatus::Ok) return s;
    return DerivePayloadKey(fileKey_.bytes(), nonce_, payloadKey_);
}

EngineStatus NewAgeFile::wrapKey() {
    return WrapFileKey(recipients_, fileKey_.bytes(), stanzas_);
}

EngineStatus NewAgeFile::finish() {
    if (armor_) {
        if (EngineStatus s = armor_->finish(); s != EngineStatus::Ok) return s;
    }
    if (!headerLast_) return EngineStatus::Ok;
    const std::string header = SealHeader(stanzas_, fileKey_.bytes());
    if (header.empty()) return EngineStatus::OutOfMemory;
    if (header.size() != headerBytes_) return EngineStatus::Internal;
    return sink().patch(0, reinterpret_cast<const unsigned char*>(header.data()), header.size());
}

}  // namespace tavrin::age
