// Fuzzes the Bech32 codec and the key parsers over it. A string that decodes
// must encode back to itself (in its case), and a key that parses must give
// its own text back: nothing is accepted in more than one spelling.
#include <cstdlib>
#include <string>
#include <string_view>

#include "age/age_bech32.h"
#include "age/age_x25519.h"

using namespace tavrin;
using namespace tavrin::age;

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void CheckDecoding(std::string_view text) {
    bech32::Decoded decoded;
    std::string why;
    if (!bech32::Decode(text, decoded, why)) {
        if (why.empty()) abort();
        return;
    }
    if (bech32::Encode(decoded.prefix, decoded.data) != Lower(text)) abort();
}

void CheckKeys(std::string_view text) {
    std::string why;
    std::unique_ptr<X25519Recipient> recipient;
    if (X25519Recipient::Parse(text, recipient, why) == EngineStatus::Ok &&
        recipient->text() != text) {
        abort();
    }
    std::unique_ptr<X25519Identity> identity;
    if (X25519Identity::Parse(text, identity, why) == EngineStatus::Ok) {
        const SecureBuffer back = identity->text();
        if (std::string_view(reinterpret_cast<const char*>(back.data()), back.size()) != text) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckDecoding(text);
    CheckKeys(text);
    return 0;
}
