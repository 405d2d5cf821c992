#include "cli/passphrase_prompt.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "ground/file_io.h"

namespace tavrin::cli {
namespace {

// Echo off on the terminal for the life of the object. Switched at once
// (TCSANOW), never flushing: what was typed ahead of the prompt, or of the
// confirmation, stays to be read.
class NoEcho {
  public:
    explicit NoEcho(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
    ~NoEcho() {
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// One line typed on the terminal after `prompt`, without its line end.
bool ReadLine(int tty, std::string_view prompt, std::string& line, std::string& error) {
    line.clear();
    // Echo goes off before the prompt shows, so that nothing typed after it
    // is echoed.
    const NoEcho quiet(tty);
    if (ground::io::WriteAll(tty, prompt.data(), prompt.size()) != 0) {
        error = "could not write to the terminal";
        return false;
    }
    char c = 0;
    while (true) {
        const std::int64_t n = ground::io::Read(tty, &c, 1);
        if (n < 0) {
            error = "could not read the passphrase from the terminal";
            return false;
        }
        if (n == 0 || c == '\n') break;
        if (c != '\r') line += c;
    }
    return true;
}

bool AskOnTerminal(bool confirm, std::string& passphrase, std::string& error) {
    const ground::io::Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty.valid()) {
        error = "there is no terminal to ask the passphrase on";
        return false;
    }
    if (!ReadLine(tty.get(), "Enter passphrase: ", passphrase, error)) return false;
    if (passphrase.empty()) {
        error = "the passphrase is empty";
        return false;
    }
    if (!confirm) return true;
    std::string again;
    const bool read = ReadLine(tty.get(), "Confirm passphrase: ", again, error);
    const bool same = read && again == passphrase;
    WipeString(again);
    if (read && !same) error = "the passphrases do not match";
    if (!same) WipeString(passphrase);
    return same;
}

}  // namespace

bool AskPassphrase(std::string& passphrase, std::string& error) {
    return AskOnTerminal(false, passphrase, error);
}

bool AskNewPassphrase(std::string& passphrase, std::string& error) {
    return AskOnTerminal(true, passphrase, error);
}

std::string_view PassphraseHint() {
    return "run it from a terminal and type the passphrase when asked";
}

void WipeString(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

}  // namespace tavrin::cli
