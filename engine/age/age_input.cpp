/*
 * Takes an age file from its raw bytes to the key of its payload. AgeInput::start chooses the
 * plain bytes or the armor decoder as the single stream behind file(), and the two opening
 * functions read the header and then the nonce off that stream in file order. Nothing is rewound,
 * so whoever reads the payload must go on with the same AgeInput. file() and consumed() need a
 * start() that returned Ok, because the stream doesn't exist before it.
 */
#include "age/age_input.h"

#include <array>

#include "age/age_payload.h"

namespace tavrin::age {

namespace {

constexpr std::size_t kFileBuffer = 64 * 1024;

// What a header that could not be read is told with.
OpeningFailure HeaderUnreadable(EngineStatus status) {
    switch (status) {
        case EngineStatus::UnsupportedVersion:
            return {"the file is of a newer age version", UnwrapReason::Unsupported};
        case EngineStatus::HeaderTooLarge:
            return {HeaderLimitSentence(), UnwrapReason::HeaderTooLarge};
        case EngineStatus::ArmorInvalid:
            return {std::string(kArmorMalformed), UnwrapReason::None};
        case EngineStatus::NotAgeFile:
            return {"the input is not an age file (its header does not parse)",
                    UnwrapReason::Malformed};
        // A failed read of the source lands here too, with the same sentence, so the returned
        // status is what tells the two apart.
        default:
            return {"the input is not an age file (its header does not parse)", UnwrapReason::None};
    }
}

}  // namespace

AgeInput::AgeInput(ByteSource& source, ArmorReader::KeepLines keep, std::size_t rawBuffer)
    : source_(source), raw_(source, rawBuffer), armor_(raw_, keep), rawAsSource_(raw_) {}

EngineStatus AgeInput::start() {
    if (in_) return EngineStatus::Ok;  // started already
    // Detection works on raw_ and not on the source, because both readers draw from raw_ and would
    // miss bytes taken past it. A failure leaves in_ empty, so a later call tries again.
    if (EngineStatus s = DetectArmor(raw_, armored_); s != EngineStatus::Ok) return s;
    // The cast gives both branches the common type ByteSource&, as the two readers are unrelated
    // classes otherwise.
    in_.emplace(armored_ ? static_cast<ByteSource&>(armor_) : rawAsSource_, kFileBuffer);
    return EngineStatus::Ok;
}

EngineStatus OpenFileKey(AgeInput& input, const FileKeyUnwrapper& unwrap, SecureBuffer& fileKey,
                         OpeningFailure& failure) {
    if (!StartSodium()) {
        failure.why = "the crypto library did not start";
        return EngineStatus::Internal;
    }
    if (EngineStatus s = input.start(); s != EngineStatus::Ok) {
        failure.why = "the input could not be read";
        return s;
    }
    Header header;
    if (EngineStatus s = ReadHeader(input.file(), header); s != EngineStatus::Ok) {
        failure = HeaderUnreadable(s);
        return s;
    }
    // The unwrapper writes its own sentence into failure.why; failure.header is not set on this
    // path.
    if (EngineStatus s = unwrap(header, fileKey, failure.why); s != EngineStatus::Ok) return s;
    // The MAC is keyed from the file key, so it can be checked only after the unwrapping. When it
    // fails, fileKey is already filled: callers must go by the status, not by whether the buffer
    // holds something.
    if (EngineStatus s = VerifyHeaderMac(header, fileKey.bytes()); s != EngineStatus::Ok) {
        failure.why = "the header's MAC does not verify: the header was altered";
        return s;
    }
    return EngineStatus::Ok;
}

EngineStatus OpenPayloadKey(AgeInput& input, const FileKeyUnwrapper& unwrap,
                            SecureBuffer& payloadKey, OpeningFailure& failure,
                            EngineStatus endedEarly) {
    SecureBuffer fileKey;
    if (EngineStatus s = OpenFileKey(input, unwrap, fileKey, failure); s != EngineStatus::Ok) {
        return s;
    }
    std::array<unsigned char, kPayloadNonceSize> nonce{};
    const ReadResult r = input.file().readFull(nonce.data(), nonce.size());
    if (r.status != EngineStatus::Ok) {
        failure.why = r.status == EngineStatus::ArmorInvalid ? std::string(kArmorMalformed)
                                                             : "the payload could not be read";
        return r.status;
    }
    // A short read at the end of the input comes back as Ok with fewer bytes, so the length needs
    // its own check.
    if (r.bytes != nonce.size()) {
        failure.why = "the file ends before its payload's nonce";
        return endedEarly;
    }
    if (EngineStatus s = DerivePayloadKey(fileKey.bytes(), nonce, payloadKey);
        s != EngineStatus::Ok) {
        failure.why = "no memory for the payload key";
        return s;
    }
    return EngineStatus::Ok;
}

}  // namespace tavrin::age
