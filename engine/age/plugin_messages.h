// The messages an age client and a plugin exchange over the plugin's standard
// input and output: stanzas in the text form of the age header,
//
//   -> COMMAND ARG...
//   BODY (base64 without padding, 64-column lines, the last one shorter)
//
// read from whatever bytes have arrived so far. A plugin is another program,
// so everything it writes is checked as hostile input: a line longer than
// kMaxPluginLine or a message longer than kMaxPluginMessage is refused before
// it is buffered whole, and nothing but the canonical form is accepted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "age/age_header.h"

namespace tavrin::age {

// Room for any stanza a header may hold, arguments and body.
inline constexpr std::size_t kMaxPluginLine = 64 * 1024;
inline constexpr std::size_t kMaxPluginMessage = kMaxHeaderSize;

enum class MessageParse {
    Complete,    // `out` holds the message, `used` its bytes
    Incomplete,  // more bytes are needed (and may still come within the limits)
    Malformed,   // `why` says what is wrong; the stream cannot be trusted further
};

// Parses the message at the start of `text`.
MessageParse ParsePluginMessage(std::string_view text, Stanza& out, std::size_t& used,
                                std::string& why);

// The text form of one message.
std::string FormatPluginMessage(const Stanza& message);

}  // namespace tavrin::age
