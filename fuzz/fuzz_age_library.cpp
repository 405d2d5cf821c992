// Fuzzes the age library's own readers against the file pipeline: the pull
// decryptor and the random-access reader must release exactly the plaintext
// the pipeline releases, and succeed or fail with it. Each input is read with
// the public test vectors' file key, so every part after the header's MAC is
// reached without a stanza to unwrap.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "age/age_core.h"
#include "age/age_header.h"
#include "age/byte_io.h"
#include "age/streaming.h"
#include "fuzz_input.h"

using namespace tavrin;
using namespace tavrin::age;

namespace {

std::span<const unsigned char> TestkitFileKey() {
    return {reinterpret_cast<const unsigned char*>(fuzz::kTestkitFileKey),
            std::strlen(fuzz::kTestkitFileKey)};
}

// An identity that knows the file key, so the header's own rules (a scrypt
// stanza alone, the MAC) are applied as for any identity.
class KnownKey final : public Identity {
  public:
    EngineStatus unwrap(std::span<const Stanza>, SecureBuffer& fileKey,
                        UnwrapFailure&) const override {
        fileKey = SecureBuffer::CopyOf(TestkitFileKey());
        return EngineStatus::Ok;
    }
};

const FileKeyUnwrapper kFileKey = [](const Header& header, SecureBuffer& fileKey, std::string&) {
    static const KnownKey known;
    const Identity* const identities[] = {&known};
    UnwrapFailure failure;
    return UnwrapFileKey(header, identities, fileKey, failure);
};

// What the pull decryptor releases, reading `step` bytes at a time.
EngineStatus Pull(std::span<const unsigned char> input, std::size_t step,
                  std::vector<unsigned char>& out) {
    MemorySource source(input, step);
    StreamDecryptor stream(source);
    EngineStatus s = stream.start(kFileKey);
    std::vector<unsigned char> buffer(step);
    for (std::size_t n = 1; s == EngineStatus::Ok && n > 0;) {
        s = stream.read(buffer.data(), buffer.size(), n);
        if (s == EngineStatus::Ok) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return s;
}

// Every byte range of a few the input's size picks reads what the pipeline
// released there.
void CheckRanges(std::span<const unsigned char> input, const std::vector<unsigned char>& plain) {
    MemorySource source(input);
    SeekableReader reader(source);
    if (reader.open(kFileKey) != EngineStatus::Ok) return;  // armored, say
    if (reader.size() != plain.size()) abort();
    std::vector<unsigned char> out(plain.size() + 10);
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t at = plain.empty() ? 0 : (input.size() * (k + 1) * 7919) % plain.size();
        const std::size_t length = 1 + (input.size() * (k + 3)) % (3 * 65536);
        std::size_t done = 0;
        if (reader.readAt(at, out.data(), std::min(length, out.size()), done) != EngineStatus::Ok) {
            abort();  // the pipeline verified every chunk
        }
        if (done != std::min(std::min(length, out.size()), plain.size() - at) ||
            (done > 0 && std::memcmp(out.data(), plain.data() + at, done) != 0)) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> input(data, size);
    StreamOptions options;
    options.workers = 0;
    MemorySource source(input);
    MemorySink released;
    const StreamResult piped = DecryptWithFileKey(source, released, TestkitFileKey(), options);
    std::vector<unsigned char> pulled;
    const EngineStatus s = Pull(input, 1 + size % 70001, pulled);
    // Both accept the same files and release the same plaintext from them.
    // On a failure (whose status may differ: the pull decryptor tells trailing
    // data apart) each released verified chunks only, so one's bytes begin
    // the other's.
    if ((s == EngineStatus::Ok) != (piped.status == EngineStatus::Ok)) abort();
    const std::vector<unsigned char>& other = released.bytes();
    const std::size_t common = std::min(pulled.size(), other.size());
    if (common > 0 && std::memcmp(pulled.data(), other.data(), common) != 0) abort();
    if (s == EngineStatus::Ok) {
        if (pulled != other) abort();
        CheckRanges(input, pulled);
    }
    return 0;
}
