#include "age/new_age_file.h"

#include <sodium.h>

namespace tavrin::age {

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
    } else {
        if (EngineStatus s = wrapKey(); s != EngineStatus::Ok) return s;
        header = SealHeader(stanzas_, fileKey_.bytes());
    }
    if (header.empty()) return EngineStatus::OutOfMemory;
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
