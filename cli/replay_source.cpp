#include "cli/replay_source.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include <tavrin/kdf_limits.h>

namespace tavrin::cli {
namespace {

// Enough for the version line, the first stanza's line and the armor's.
constexpr std::size_t kLook = 256;
constexpr std::string_view kScryptStart = "age-encryption.org/v1\n-> scrypt ";
constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The first two armor lines decoded (96 bytes hold the version line and the
// first stanza's line), as far as they decode.
std::string ArmorStart(std::string_view text) {
    std::string decoded;
    for (int line = 0; line < 2; ++line) {
        const std::size_t at = text.find('\n');
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
        const std::string_view encoded =
            text.substr(0, std::min(text.find_first_of("\r\n"), std::size_t{64}));
        unsigned char bytes[48];
        std::size_t length = 0;
        if (sodium_base642bin(bytes, sizeof bytes, encoded.data(), encoded.size(), nullptr, &length,
                              nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
            // Keeps what the earlier line gave, which may still show the stanza's start.
            break;
        }
        decoded.append(reinterpret_cast<const char*>(bytes), length);
    }
    return decoded;
}

// The work factor of the scrypt stanza that starts `header` ("-> scrypt SALT
// N"), or 0 where it is not all there or not a number. A number of any length
// counts (from kFactorCap on as kFactorCap), so that no factor too high to run
// is ever asked a passphrase for.
int ScryptWorkFactor(std::string_view header) {
    constexpr int kCap = ReplaySource::kFactorCap;
    std::string_view rest = header.substr(kScryptStart.size());
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return 0;
    rest.remove_prefix(space + 1);
    const std::size_t end = rest.find_first_not_of("0123456789");
    const std::size_t digits = std::min(end, rest.size());
    if (digits == 0 || (end != std::string_view::npos && rest[end] != '\n')) return 0;
    int factor = 0;
    for (const char c : rest.substr(0, digits)) factor = std::min(factor * 10 + (c - '0'), kCap);
    // Digits up to the end of what was seen: the number may go on.
    if (end == std::string_view::npos && factor <= kMaxScryptWorkFactor) return 0;
    return factor;
}

}  // namespace

bool ReplaySource::headerNeedsPassphrase(bool& needs, std::string& error) {
    seen_.resize(kLook);
    std::size_t filled = 0;
    // A pipe may deliver less than asked, so reading goes on until the buffer is full or the input
    // ends.
    while (filled < kLook) {
        std::size_t n = 0;
        if (tavrin_fd_read(&fd_, seen_.data() + filled, kLook - filled, &n) != TAVRIN_OK) {
            error = "failed to read the input: " + age::LastError();
            return false;
        }
        if (n == 0) break;
        filled += n;
    }
    seen_.resize(filled);
    std::string_view text(reinterpret_cast<const char*>(seen_.data()), seen_.size());
    // Only the view skips leading whitespace; seen_ keeps it for the replay. For all-blank input
    // npos is capped to the size, leaving empty text.
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    const std::string header = StartsWith(text, kArmorBegin) ? ArmorStart(text) : std::string(text);
    needs = StartsWith(header, kScryptStart);
    scryptWorkFactor_ = needs ? ScryptWorkFactor(header) : 0;
    return true;
}

int ReplaySource::Read(void* context, unsigned char* buffer, std::size_t capacity,
                       std::size_t* length) {
    auto& self = *static_cast<ReplaySource*>(context);
    int s = TAVRIN_OK;
    if (self.replayed_ < self.seen_.size()) {
        *length = std::min(capacity, self.seen_.size() - self.replayed_);
        std::memcpy(buffer, self.seen_.data() + self.replayed_, *length);
        self.replayed_ += *length;
    } else {
        s = tavrin_fd_read(&self.fd_, buffer, capacity, length);
    }
    if (s == TAVRIN_OK && self.line_ != nullptr) {
        self.handedOut_ += *length;
        self.line_->show(self.handedOut_, self.total_);
    }
    return s;
}

EngineStatus ReplaySource::decryptTo(const age::Identities& ids, int out) {
    return static_cast<EngineStatus>(
        tavrin_age_decrypt(ids.get(), Read, this, tavrin_fd_write, &out));
}

EngineStatus ReplaySource::decryptToFile(const age::Identities& ids, const std::string& path) {
    return static_cast<EngineStatus>(
        tavrin_age_decrypt_to_file(ids.get(), Read, this, path.c_str(), nullptr));
}

}  // namespace tavrin::cli
