// Fuzzes the reader of what a plugin writes: a stream of messages read one
// after another as the client reads them. A message that parses must be the
// one canonical text of itself (formatting it gives back exactly the bytes it
// took), take some bytes and never more than there are; a stream that does
// not parse must say why.
#include <cstdlib>
#include <string>
#include <string_view>

#include "age/plugin_messages.h"

using namespace tavrin::age;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        Stanza message;
        std::size_t used = 0;
        std::string why;
        const MessageParse result = ParsePluginMessage(text, message, used, why);
        if (result == MessageParse::Malformed) {
            if (why.empty()) abort();
            return 0;
        }
        if (result == MessageParse::Incomplete) return 0;
        if (used == 0 || used > text.size()) abort();
        if (FormatPluginMessage(message) != text.substr(0, used)) abort();
        text.remove_prefix(used);
    }
    return 0;
}
