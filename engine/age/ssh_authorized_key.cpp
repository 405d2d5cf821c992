#include "age/ssh_authorized_key.h"

#include <vector>

namespace tavrin::age::ssh {
namespace {

// SSH public key blobs this long are far past any key age takes.
constexpr std::size_t kMaxKeyText = 16 * 1024;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (IsBlank(text.front()))) text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Splits off the first field; an options field ends at the first blank
// outside double quotes (a backslash escapes a quote).
std::string_view TakeField(std::string_view& text, bool quoted) {
    bool inQuotes = false;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (quoted && c == '"' && (end == 0 || text[end - 1] != '\\')) inQuotes = !inQuotes;
        if (IsBlank(c) && !inQuotes) break;
    }
    const std::string_view field = text.substr(0, end);
    text = Trim(text.substr(end));
    return field;
}

// The names SSH gives key types: "ssh-", "ecdsa-sha2-" or "sk-" in front.
bool LooksLikeTypeName(std::string_view word) {
    return word.starts_with("ssh-") || word.starts_with("ecdsa-sha2-") || word.starts_with("sk-");
}

struct Fields {
    std::string_view type;
    std::string_view key;
};

// The TYPE and BASE64 fields, after an options field if there is one.
bool SplitLine(std::string_view line, Fields& out) {
    std::string_view rest = Trim(line);
    std::string_view first = TakeField(rest, false);
    if (!LooksLikeTypeName(first)) {
        rest = Trim(line);
        TakeField(rest, true);  // the options
        first = TakeField(rest, false);
        if (!LooksLikeTypeName(first)) return false;
    }
    out.type = first;
    out.key = TakeField(rest, false);
    return !out.key.empty();
}

}  // namespace

std::string_view AuthorizedKeyType(std::string_view line) {
    Fields fields;
    return SplitLine(line, fields) ? fields.type : std::string_view{};
}

KeyParse ParseAuthorizedKey(std::string_view line, PublicKey& out, std::string& why) {
    Fields fields;
    if (!SplitLine(line, fields)) {
        why = "not an SSH public key line (TYPE BASE64 [COMMENT])";
        return KeyParse::Malformed;
    }
    if (fields.key.size() > kMaxKeyText) {
        why = "the SSH public key is too long";
        return KeyParse::Malformed;
    }
    std::vector<unsigned char> blob(base64::DecodedMaxSize(fields.key.size()));
    const auto n = base64::Decode(fields.key, blob.data(), base64::Padding::Required);
    if (!n) {
        why = "the SSH public key is not valid base64";
        return KeyParse::Malformed;
    }
    blob.resize(*n);
    PublicKey key;
    const KeyParse result = ParsePublicKeyBlob(blob, key, why);
    if (result != KeyParse::Ok) return result;
    if (key.type != fields.type) {
        why = "the SSH key's type word does not match the key";
        return KeyParse::Malformed;
    }
    out = std::move(key);
    return KeyParse::Ok;
}

}  // namespace tavrin::age::ssh
