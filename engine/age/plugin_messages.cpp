#include "age/plugin_messages.h"

#include <sodium.h>

#include <algorithm>

namespace tavrin::age {
namespace {

constexpr std::size_t kBodyColumns = 64;

// "COMMAND ARG..." into the message's type and arguments.
bool TakeFirstLine(std::string_view line, Stanza& out) {
    std::vector<std::string> words;
    if (line.substr(0, 3) != "-> " || !SplitStanzaWords(line.substr(3), words)) return false;
    out.type = std::move(words.front());
    out.args.assign(std::make_move_iterator(words.begin() + 1),
                    std::make_move_iterator(words.end()));
    return true;
}

MessageParse Refuse(std::string& why, std::string reason) {
    why = std::move(reason);
    return MessageParse::Malformed;
}

}  // namespace

MessageParse ParsePluginMessage(std::string_view text, Stanza& out, std::size_t& used,
                                std::string& why) {
    Stanza message;
    std::size_t at = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            if (text.size() - at > kMaxPluginLine) return Refuse(why, "a line is too long");
            if (text.size() > kMaxPluginMessage) return Refuse(why, "a message is too long");
            return MessageParse::Incomplete;
        }
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > kMaxPluginLine) return Refuse(why, "a line is too long");
        at = end + 1;
        if (at > kMaxPluginMessage) return Refuse(why, "a message is too long");
        if (first) {
            if (!TakeFirstLine(line, message))
                return Refuse(why, "a message's first line is malformed");
            continue;
        }
        if (line.size() > kBodyColumns || !AppendStanzaBodyLine(line, message.body)) {
            return Refuse(why, "a message's body is not canonical base64 in 64-column lines");
        }
        if (line.size() < kBodyColumns) break;
    }
    out = std::move(message);
    used = at;
    return MessageParse::Complete;
}

std::string FormatPluginMessage(const Stanza& message) {
    std::string body =
        base64::Encode(message.body.data(), message.body.size(), base64::Padding::None);
    // Room for all of it at once, so that no copy of a secret body is left
    // behind by a reallocation.
    std::size_t size = 4 + message.type.size() + body.size() + body.size() / kBodyColumns + 1;
    for (const std::string& arg : message.args) size += arg.size() + 1;
    std::string text;
    text.reserve(size);
    text += "-> ";
    text += message.type;
    for (const std::string& arg : message.args) {
        text += ' ';
        text += arg;
    }
    text += '\n';
    // A body that fills its last line exactly still needs the empty final line.
    for (std::size_t at = 0;; at += kBodyColumns) {
        const std::size_t length = std::min(kBodyColumns, body.size() - at);
        text.append(body, at, length);
        text += '\n';
        if (length < kBodyColumns) break;
    }
    // The body may be a secret (a file key, a PIN): the caller wipes `text`.
    sodium_memzero(body.data(), body.size());
    return text;
}

}  // namespace tavrin::age
