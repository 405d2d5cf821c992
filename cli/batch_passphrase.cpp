/*
 * Fills a BatchPassphrase from environment variables, stopping at the first problem with a message
 * in `failure`. It settles which of the two passphrase sources is set, reads the optional work
 * factors, and then takes the passphrase into guarded memory by copying it or by reading a
 * descriptor. The secret comes last, so a bad work factor leaves the descriptor unread. A variable
 * set to nothing counts as unset, because Variable gives an empty view for both.
 */
#include "cli/batch_passphrase.h"

#include <sodium.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <tavrin/kdf_limits.h>

namespace tavrin::cli {
namespace {

constexpr std::size_t kMaxPassphrase = std::size_t{1} << 20;
// What age's batchpass accepts for either work factor.
constexpr int kLowestFactor = 1;
constexpr int kHighestFactor = 30;

// The view points into the environment itself, not at a copy. That is what lets
// ReadBatchPassphrase wipe the value in place.
std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view(value);
}

// A decimal number in full, or nothing.
bool ParseNumber(std::string_view text, int& value) {
    // Parsing must reach the end of the text, so "12x" is refused and not read as 12.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// An unset variable is no failure and leaves `factor` as it was, which for a fresh BatchPassphrase
// is 0, the default.
bool ReadWorkFactor(const char* name, int& factor, PromptFailure& failure) {
    const std::string_view text = Variable(name);
    if (text.empty()) return true;
    const std::string variable(name);
    if (!ParseNumber(text, factor)) {
        failure = {"invalid " + variable + ": \"" + std::string(text) + "\" is not a number",
                   "give it a number from 1 to 30, or unset it"};
        return false;
    }
    // "0" and "31" are numbers and get this far; "abc" was already refused above with the other
    // message.
    if (factor < kLowestFactor || factor > kHighestFactor) {
        failure = {variable + " must be between 1 and 30", {}};
        return false;
    }
    return true;
}

bool ReadFromDescriptor(std::string_view number, SecretText& passphrase, PromptFailure& failure) {
    int fd = -1;
    // "-1" parses as an int, so the sign needs its own check.
    if (!ParseNumber(number, fd) || fd < 0) {
        failure = {"invalid AGE_PASSPHRASE_FD: \"" + std::string(number) + "\"",
                   "set it to the number of an open file descriptor"};
        return false;
    }
    std::string error;
    if (!ReadDescriptor(fd, kMaxPassphrase, passphrase, error,
                        "passphrase of AGE_PASSPHRASE_FD " + std::string(number))) {
        failure = {error, {}};
        return false;
    }
    std::size_t length = passphrase.size();
    // Drops all line ends at the end, not just one: "pass\r\n\n" goes from 7 bytes to 4. Those
    // inside the text stay, and a text of nothing but line ends becomes empty, which the caller
    // refuses.
    while (length > 0 &&
           (passphrase.text()[length - 1] == '\n' || passphrase.text()[length - 1] == '\r')) {
        --length;
    }
    passphrase.shrink(length);
    return true;
}

}  // namespace

bool ReadBatchPassphrase(BatchPassphrase& out, PromptFailure& failure) {
    const std::string_view direct = Variable("AGE_PASSPHRASE");
    const std::string_view descriptor = Variable("AGE_PASSPHRASE_FD");
    if (!direct.empty() && !descriptor.empty()) {
        failure = {"AGE_PASSPHRASE and AGE_PASSPHRASE_FD are mutually exclusive",
                   "set only one of them"};
        return false;
    }
    if (direct.empty() && descriptor.empty()) {
        failure = {"either AGE_PASSPHRASE or AGE_PASSPHRASE_FD must be set for -j batchpass", {}};
        return false;
    }
    if (!ReadWorkFactor("AGE_PASSPHRASE_WORK_FACTOR", out.workFactor, failure) ||
        !ReadWorkFactor("AGE_PASSPHRASE_MAX_WORK_FACTOR", out.maxWorkFactor, failure)) {
        return false;
    }
    if (!direct.empty()) {
        // `direct` is not empty here, so an empty span can only mean that memory ran out.
        const std::span<unsigned char> room = out.passphrase.room(direct.size());
        if (room.empty()) {
            failure = {"out of memory reading AGE_PASSPHRASE", {}};
            return false;
        }
        std::memcpy(room.data(), direct.data(), direct.size());
        // room() does not change the length, so without this the text would still count as empty.
        // The copy has to be finished before the wipe that follows, as `direct` views the very
        // bytes that are zeroed.
        out.passphrase.grew(direct.size());
        // The environment's copy goes: nothing else of this process needs it.
        sodium_memzero(const_cast<char*>(direct.data()), direct.size());
    } else if (!ReadFromDescriptor(descriptor, out.passphrase, failure)) {
        return false;
    }
    // Catches a descriptor that delivered nothing, or only line ends.
    if (out.passphrase.size() == 0) {
        failure = {"the passphrase of -j batchpass is empty", {}};
        return false;
    }
    return true;
}

}  // namespace tavrin::cli
