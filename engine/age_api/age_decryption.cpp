#include "age_api/age_decryption.h"

#include "age/age_core.h"
#include "age_api/age_handles.h"

namespace tavrin {
namespace {

// The caller's progress, told by the pipeline after each batch, with the
// total it expects once the header is read.
class ProgressObserver final : public age::BatchObserver {
  public:
    explicit ProgressObserver(const BatchProgress& progress) : progress_(progress) {}
    void payloadExpected(std::uint64_t plaintextBytes) override { total_ = plaintextBytes; }
    EngineStatus batchDone(std::uint64_t plaintextBytes) override {
        return progress_(plaintextBytes, total_);
    }

  private:
    const BatchProgress& progress_;
    std::uint64_t total_ = 0;
};

}  // namespace

EngineStatus DecryptWholeFile(const AgeIdentities& identities, age::ByteSource& source,
                              age::ByteSink& out, const BatchProgress& progress, std::string& why) {
    ProgressObserver observer(progress);
    age::StreamOptions options;
    options.observer = progress ? &observer : nullptr;
    age::StreamResult result = age::DecryptStream(source, out, UnwrapFor(identities), options);
    why = std::move(result.why);
    return result.status;
}

}  // namespace tavrin
