/*
 * Measures an age file by reading it once from start to end without a key. Two counts run side by
 * side: CountingSource sees the bytes as the source gives them, while AgeInput::consumed counts
 * them after any armor is decoded, and the difference is what the armor adds. The plaintext size
 * is then computed from the payload's length alone by PlaintextOf. No chunk is opened on the way.
 */
#include "age/age_inspect.h"

#include <array>

#include "age/age_payload.h"
#include "age/streaming.h"

namespace tavrin::age {
namespace {

// The caller's source, counting what it gives.
class CountingSource final : public ByteSource {
  public:
    explicit CountingSource(ByteSource& inner) : inner_(inner) {}
    ReadResult read(unsigned char* buffer, std::size_t n) override {
        const ReadResult r = inner_.read(buffer, n);
        if (r.status == EngineStatus::Ok) count_ += r.bytes;
        return r;
    }
    std::uint64_t count() const { return count_; }

  private:
    ByteSource& inner_;
    std::uint64_t count_ = 0;
};

// The plaintext in a payload of this size: every chunk but the last is
// whole, and only a payload of one chunk may hold no plaintext.
bool PlaintextOf(std::uint64_t payload, std::uint64_t& plaintext) {
    if (payload < kPayloadNonceSize + kTagSize) return false;
    const std::uint64_t sealed = payload - kPayloadNonceSize;
    // Rounded up, so a partial chunk counts. With age's 64 KiB chunks and 16-byte tags, 65537
    // bytes of plaintext are sealed as 65569 bytes: 2 chunks, the last of 17 bytes, which gives
    // 65536 + 1 again.
    const std::uint64_t chunks = (sealed + kSealedChunkSize - 1) / kSealedChunkSize;
    const std::uint64_t last = sealed - (chunks - 1) * kSealedChunkSize;
    if (last < kTagSize || (last == kTagSize && chunks > 1)) return false;
    plaintext = (chunks - 1) * kChunkSize + (last - kTagSize);
    return true;
}

}  // namespace

EngineStatus Inspect(ByteSource& source, Inspection& out, std::string& why) {
    // Fields are filled as the reading goes on, so after a failure `out` holds what was found up
    // to then.
    out = Inspection{};
    CountingSource counted(source);
    AgeInput input(counted);
    if (EngineStatus s = input.start(); s != EngineStatus::Ok) {
        why = "the input could not be read";
        return s;
    }
    out.armored = input.armored();
    Header header;
    if (EngineStatus s = ReadHeader(input.file(), header); s != EngineStatus::Ok) {
        why = s == EngineStatus::UnsupportedVersion ? "the file is of a newer age version"
              : s == EngineStatus::ArmorInvalid     ? "the armor is malformed"
                                                    : "the input is not an age file (its header "
                                                      "does not parse)";
        return s;
    }
    out.stanzas = std::move(header.stanzas);
    // Must be taken before the draining below, which moves consumed() on to the end of the
    // payload.
    out.headerBytes = input.consumed();
    // The rest is counted, not kept: memory stays at the buffers'.
    std::array<unsigned char, 64 * 1024> drained;
    while (true) {
        const ReadResult r = input.file().readFull(drained.data(), drained.size());
        if (r.status != EngineStatus::Ok) {
            why = r.status == EngineStatus::ArmorInvalid ? "the armor is malformed"
                                                         : "the input could not be read";
            return r.status;
        }
        // A payload that is an exact multiple of the buffer takes one more round, which reads 0
        // bytes and ends the loop.
        if (r.bytes < drained.size()) break;
    }
    out.payloadBytes = input.consumed() - out.headerBytes;
    out.fileBytes = counted.count();
    if (!PlaintextOf(out.payloadBytes, out.plaintextBytes)) {
        why = "the payload's " + std::to_string(out.payloadBytes) +
              " bytes are not the nonce and whole chunks of an age file";
        // The sizes of the file, header and payload are already set here; only plaintextBytes
        // stays 0.
        return EngineStatus::Truncated;
    }
    return EngineStatus::Ok;
}

}  // namespace tavrin::age
