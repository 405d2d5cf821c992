/*
 * Gets a key line from one of three places, tried in this order: the named key file, the terminal
 * when standard input is one, or plain standard input. All of them end in GuardedKey::ReadLine,
 * which fills the guarded buffer. On a terminal, Ask wraps that read in an EchoOff and may run
 * twice, the two entries being compared with SameAs. A false return comes with error set, and key
 * may then hold a partial or unconfirmed line, so it must not be used.
 */
#include "key_input.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "crypt_options.h"
#include "ground/file_io.h"
#include "ground/secure_buffer.h"

namespace tavrin::bench {

namespace {

using ground::io::Fd;

// Echo off on a terminal for as long as this object lives.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also drops input typed before the prompt, which would otherwise become part of
        // the key.
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        // Flushing here discards what ReadLine left unread, such as the tail of a key that was too
        // long.
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

void Say(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool Ask(int tty, std::string_view prompt, GuardedKey& key, std::string& error) {
    bool read = false;
    {
        // Echo goes off before the prompt shows, so nothing typed after it is echoed.
        EchoOff quiet(tty);
        Say(tty, prompt);
        read = key.ReadLine(tty, error);
    }
    Say(tty, "\n");  // the Enter the user typed was not echoed
    return read;
}

bool ReadFromTerminal(int tty, bool confirm, GuardedKey& key, std::string& error) {
    if (!Ask(tty, "Enter the key (9 digits, the binary side's key): ", key, error)) return false;
    if (!confirm) return true;
    GuardedKey again;
    if (!again.valid()) {
        error = "no guarded memory for the key";
        return false;
    }
    if (!Ask(tty, "Confirm the key: ", again, error)) return false;
    if (!key.SameAs(again)) {
        error = "the two keys typed are not the same";
        return false;
    }
    return true;
}

}  // namespace

bool GuardedKey::ReadLine(int fd, std::string& error) {
    size_ = 0;
    for (;;) {
        unsigned char c = 0;
        const ssize_t n = ::read(fd, &c, 1);  // one byte at a time: nothing read past the line
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read the key: ") + std::strerror(errno);
            return false;
        }
        if (n == 0 || c == '\n') break;
        // Tested before storing: 256 bytes followed by a newline pass, a 257th byte fails.
        if (size_ == kCapacity) {
            error = "the key is too long";
            return false;
        }
        bytes_.data()[size_++] = c;
    }
    // "123456789 \r\n" is stored as 11 bytes and trimmed to 9.
    while (size_ > 0 && (bytes_.data()[size_ - 1] == '\r' || bytes_.data()[size_ - 1] == ' '))
        --size_;
    if (size_ == 0) {
        error = "no key given";
        return false;
    }
    return true;
}

bool GuardedKey::SameAs(const GuardedKey& other) const {
    // The sizes are compared first because sodium_memcmp takes one length for both buffers.
    return size_ == other.size_ && sodium_memcmp(bytes_.data(), other.bytes_.data(), size_) == 0;
}

EngineArg GuardedKey::ToArgument() const {
    EngineArg arg;
    // With the room reserved up front, push_back never reallocates, which would leave a copy of
    // the key in freed memory.
    arg.reserve(size_);
    // Each byte becomes one unit, with no UTF-8 decoding.
    for (std::size_t i = 0; i < size_; ++i) arg.push_back(static_cast<char16_t>(bytes_.data()[i]));
    return arg;
}

bool ReadKey(const CryptOptions& options, bool confirm, GuardedKey& key, std::string& error) {
    if (!key.valid()) {
        error = "no guarded memory for the key";
        return false;
    }
    if (!options.keyFile.empty()) {
        Fd file(::open(options.keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        // ReadLine's own message is replaced by one that names the file.
        if (file.get() < 0 || !key.ReadLine(file.get(), error)) {
            error = "cannot read the key file " + options.keyFile;
            return false;
        }
        return true;
    }
    if (::isatty(STDIN_FILENO)) {
        // Prompts go to the terminal itself, so they show even when output is redirected.
        Fd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
        return ReadFromTerminal(tty.get() >= 0 ? tty.get() : STDIN_FILENO, confirm, key, error);
    }
    if (!key.ReadLine(STDIN_FILENO, error)) {
        // Matches ReadLine's text exactly, so the two strings must change together.
        if (error == "no key given") error = "no key on standard input";
        return false;
    }
    return true;
}

}  // namespace tavrin::bench
