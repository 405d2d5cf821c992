#include "cli/passphrase_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

#include "ground/file_io.h"

namespace tavrin::cli {
namespace {

// The signals whose default action ends the process, and which a user sends
// at a prompt: Ctrl-C, Ctrl-\, a kill, the terminal going away.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The terminal whose echo is off, and its settings from before: set before
// the handlers go in, read only by them.
volatile std::sig_atomic_t gQuietTerminal = -1;
termios gTerminalBefore{};

// Puts the terminal back, then dies of the signal as if it had not been
// caught, so that the parent sees the signal (a shell stops a script on
// Ctrl-C). Only async-signal-safe calls.
extern "C" void RestoreTerminalAndDie(int signal) {
    const int tty = gQuietTerminal;
    if (tty >= 0) {
        ::tcsetattr(tty, TCSANOW, &gTerminalBefore);
        // What the user typed was not echoed, nor its end: the shell's
        // prompt comes on a line of its own.
        [[maybe_unused]] const ssize_t n = ::write(tty, "\n", 1);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

// Echo off on the terminal for the life of the object. Switched at once
// (TCSANOW), never flushing: what was typed ahead of the prompt, or of the
// confirmation, stays to be read. A signal that would end the process while
// the echo is off restores the terminal first.
class NoEcho {
  public:
    explicit NoEcho(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        gTerminalBefore = saved_;
        gQuietTerminal = fd_;
        struct sigaction restore {};
        restore.sa_handler = RestoreTerminalAndDie;
        sigemptyset(&restore.sa_mask);
        for (const int s : kEndingSignals) sigaddset(&restore.sa_mask, s);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            // A signal ignored (nohup's SIGHUP) stays ignored.
            ::sigaction(kEndingSignals[i], nullptr, &before_[i]);
            if (before_[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &restore, nullptr);
        }
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
    ~NoEcho() {
        if (gQuietTerminal != fd_) return;
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
        gQuietTerminal = -1;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            ::sigaction(kEndingSignals[i], &before_[i], nullptr);
        }
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

  private:
    int fd_;
    termios saved_{};
    struct sigaction before_[std::size(kEndingSignals)]{};
    bool active_ = false;
};

// One line typed on the terminal after `prompt`, without its line end, read
// a byte at a time straight into guarded memory.
bool ReadLine(int tty, std::string_view prompt, SecretText& line, PromptFailure& failure) {
    line.wipe();
    // Echo goes off before the prompt shows, so that nothing typed after it
    // is echoed.
    const NoEcho quiet(tty);
    if (ground::io::WriteAll(tty, prompt.data(), prompt.size()) != 0) {
        failure = {"could not write the passphrase prompt to the terminal", {}};
        return false;
    }
    bool ok = true;
    char c = 0;
    while (true) {
        const std::int64_t n = ground::io::Read(tty, &c, 1);
        if (n < 0) {
            failure = {"could not read the passphrase from the terminal", {}};
            ok = false;
            break;
        }
        if (n == 0 || c == '\n') break;
        if (c != '\r' && !line.append(c)) {
            failure = {"out of memory reading the passphrase", {}};
            ok = false;
            break;
        }
    }
    sodium_memzero(&c, sizeof c);
    if (!ok) line.wipe();
    return ok;
}

bool Same(const SecretText& a, const SecretText& b) {
    return a.size() == b.size() &&
           (a.size() == 0 || sodium_memcmp(a.text().data(), b.text().data(), a.size()) == 0);
}

bool AskOnTerminal(bool confirm, SecretText& passphrase, PromptFailure& failure) {
    const ground::io::Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty.valid()) {
        failure = {"there is no terminal to ask the passphrase on",
                   "run tavrin-age from a terminal and type the passphrase when asked"};
        return false;
    }
    if (!ReadLine(tty.get(), "Enter passphrase: ", passphrase, failure)) return false;
    if (passphrase.size() == 0) {
        failure = {"the passphrase is empty", "type the passphrase, then Enter"};
        return false;
    }
    if (!confirm) return true;
    SecretText again;
    if (!ReadLine(tty.get(), "Confirm passphrase: ", again, failure)) {
        passphrase.wipe();
        return false;
    }
    if (!Same(passphrase, again)) {
        passphrase.wipe();
        failure = {"the passphrase and its confirmation differ",
                   "run the command again and type the same passphrase twice"};
        return false;
    }
    return true;
}

}  // namespace

bool AskPassphrase(SecretText& passphrase, PromptFailure& failure) {
    return AskOnTerminal(false, passphrase, failure);
}

bool AskNewPassphrase(SecretText& passphrase, PromptFailure& failure) {
    return AskOnTerminal(true, passphrase, failure);
}

}  // namespace tavrin::cli
