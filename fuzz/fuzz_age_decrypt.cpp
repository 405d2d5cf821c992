// Fuzzes the age reader in memory: header, stanzas, armor and payload, through
// the age module's source and sink interfaces. Each input is decrypted with the
// public test vectors' passphrase, with the engine's own test key, and with the
// vectors' file key (which reaches the payload without unwrapping a stanza).
#include <cstdlib>
#include <cstring>
#include <span>

#include "age/age_core.h"
#include "age/byte_io.h"
#include "fuzz_input.h"

using namespace tavrin;
using namespace tavrin::age;

namespace {

std::span<const unsigned char> Bytes(const char* text) {
    return {reinterpret_cast<const unsigned char*>(text), std::strlen(text)};
}

void Check(const StreamResult& result, MemorySink& sink) {
    if (result.status == EngineStatus::Ok && result.plaintextBytes != sink.bytes().size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> input(data, size);
    StreamOptions options;
    options.maxWorkFactor = 12;  // keeps every run fast; higher ones are refused
    options.workers = 2;
    static const char kEngineKey[] = "12345678";
    for (const char* passphrase : {fuzz::kTestkitPassphrase, kEngineKey}) {
        MemorySource source(input);
        MemorySink sink;
        Check(DecryptStream(source, sink, Bytes(passphrase), options), sink);
    }
    // Short reads drive the buffering paths of the parsers.
    MemorySource trickle(input, 1 + size % 61);
    MemorySink sink;
    Check(DecryptWithFileKey(trickle, sink, Bytes(fuzz::kTestkitFileKey), options), sink);
    return 0;
}
