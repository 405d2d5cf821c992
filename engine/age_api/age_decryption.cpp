#include "age_api/age_decryption.h"

#include "age/age_input.h"
#include "age/age_payload.h"
#include "age/age_pipeline.h"
#include "age_api/age_handles.h"

namespace tavrin {
namespace {

// The plaintext that sealed chunks of this many bytes hold, exactly.
std::uint64_t PlaintextOfChunks(std::uint64_t sealed) {
    const std::uint64_t chunks = (sealed + age::kSealedChunkSize - 1) / age::kSealedChunkSize;
    return sealed > chunks * age::kTagSize ? sealed - chunks * age::kTagSize : 0;
}

// The plaintext an age file of `size` bytes holds, about (for progress and
// the number of workers only): exact for a binary file, a little more than
// the truth for armor.
std::uint64_t ExpectedPlaintext(std::uint64_t size, std::uint64_t payloadAt, bool armored) {
    if (armored || payloadAt > size) return size - size / age::kSealedChunkSize * age::kTagSize;
    return PlaintextOfChunks(size - payloadAt);
}

// The caller's progress, told by the pipeline after each batch.
class ProgressObserver final : public age::BatchObserver {
  public:
    ProgressObserver(const BatchProgress& progress, std::uint64_t total)
        : progress_(progress), total_(total) {}
    EngineStatus batchDone(std::uint64_t plaintextBytes) override {
        return progress_(plaintextBytes, total_);
    }

  private:
    const BatchProgress& progress_;
    std::uint64_t total_;
};

}  // namespace

EngineStatus DecryptWholeFile(const AgeIdentities& identities, age::ByteSource& source,
                              age::ByteSink& out, const BatchProgress& progress, std::string& why) {
    age::AgeInput input(source, age::ArmorReader::KeepLines::ForText);
    SecureBuffer payloadKey;
    age::OpeningFailure failure;
    if (EngineStatus s = age::OpenPayloadKey(input, UnwrapFor(identities), payloadKey, failure);
        s != EngineStatus::Ok) {
        why = failure.why;
        return s;
    }
    const std::uint64_t payloadAt = input.consumed();
    const auto size = source.positionalSize();
    age::PayloadInput payload = age::PayloadInput::Stream(input.file());
    if (input.armored()) {
        payload = age::PayloadInput::Armor(input.armor(), payloadAt);
    } else if (size) {
        payload = age::PayloadInput::Range(source, payloadAt, *size);
    }
    const std::uint64_t total = size ? ExpectedPlaintext(*size, payloadAt, input.armored()) : 0;
    // Of unknown size, the pipeline decides by the first batch whether
    // threads pay.
    const unsigned workers =
        size ? age::WorkersWorthFor(total, age::DefaultWorkerCount()) : age::DefaultWorkerCount();
    ProgressObserver observer(progress, total);
    const age::PayloadRun run{payloadKey.bytes(), workers, progress ? &observer : nullptr};
    std::uint64_t plaintextBytes = 0;
    // The pipeline names the chunk a failure is in: the file is read once.
    return age::OpenPayload(payload, out, run, plaintextBytes, &why);
}

}  // namespace tavrin
