#include "cli/passphrase_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <string>
#include <string_view>

#include "ground/file_io.h"

namespace tavrin::cli {
namespace {

// The signals a user sends at a prompt whose default action ends the process
// (Ctrl-C, Ctrl-\, a kill, the terminal going away) or stops it (Ctrl-Z, and
// what a job in the background gets when it touches the terminal).
enum class SignalEffect { Ends, Stops };
struct HandledSignal {
    int signal;
    SignalEffect effect;
};
constexpr HandledSignal kHandledSignals[] = {
    {SIGINT, SignalEffect::Ends},   {SIGQUIT, SignalEffect::Ends},  {SIGTERM, SignalEffect::Ends},
    {SIGHUP, SignalEffect::Ends},   {SIGTSTP, SignalEffect::Stops}, {SIGTTIN, SignalEffect::Stops},
    {SIGTTOU, SignalEffect::Stops},
};

// The terminal whose echo is off, its settings from before and at the
// prompt, and the prompt: set before the handlers go in, read only by them.
volatile std::sig_atomic_t gQuietTerminal = -1;
termios gTerminalBefore{};
termios gTerminalQuiet{};
std::string_view gPrompt;
volatile std::sig_atomic_t gPromptShown = 0;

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

// Puts the terminal back and stops as if the signal had not been caught, so
// that the shell the user returns to echoes again. Once continued in the
// foreground (fg), the echo goes off again and the prompt shows anew: the
// terminal dropped what was typed before the stop. Continued in the
// background, the terminal is left alone; reading it then stops the process
// again, until it is brought to the foreground. Only async-signal-safe calls.
extern "C" void RestoreTerminalAndStop(int signal) {
    const int savedErrno = errno;
    const int tty = gQuietTerminal;
    if (tty >= 0) ::tcsetattr(tty, TCSANOW, &gTerminalBefore);
    struct sigaction fallback {};
    struct sigaction ours {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, &ours);
    sigset_t only;
    sigset_t before;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, &before);
    ::raise(signal);  // stopped here until continued
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(signal, &ours, nullptr);
    if (tty >= 0 && ::tcgetpgrp(tty) == ::getpgrp()) {
        ::tcsetattr(tty, TCSANOW, &gTerminalQuiet);
        if (gPromptShown) {
            [[maybe_unused]] const ssize_t n = ::write(tty, gPrompt.data(), gPrompt.size());
        }
    }
    errno = savedErrno;
}

// Echo off on the terminal for the life of the object, whose prompt is shown
// again after a stop. Switched at once (TCSANOW), never flushing: what was
// typed ahead of the prompt, or of the confirmation, stays to be read. A
// signal that would end or stop the process while the echo is off restores
// the terminal first.
class NoEcho {
  public:
    NoEcho(int fd, std::string_view prompt) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        gTerminalBefore = saved_;
        gTerminalQuiet = quiet;
        gPrompt = prompt;
        gPromptShown = 0;
        gQuietTerminal = fd_;
        InstallHandlers();
        active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
    ~NoEcho() {
        if (gQuietTerminal != fd_) return;
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
        gQuietTerminal = -1;
        for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
            ::sigaction(kHandledSignals[i].signal, &before_[i], nullptr);
        }
    }
    // Shows the prompt, which a stop shows again after it. A Ctrl-Z typed the
    // moment the prompt appears waits until it is marked shown: taken between
    // the write and the mark, it would stop the tool with fg bringing back no
    // prompt.
    int showPrompt() const {
        sigset_t stop;
        sigset_t before;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        ::sigprocmask(SIG_BLOCK, &stop, &before);
        const int r = ground::io::WriteAll(fd_, gPrompt.data(), gPrompt.size());
        gPromptShown = 1;
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return r;
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

  private:
    // Each handler runs with all of these signals blocked, so that none
    // interrupts another's restoring. A signal ignored (nohup's SIGHUP) stays
    // ignored. Reads of the terminal go on after a stop (SA_RESTART).
    void InstallHandlers() {
        struct sigaction handler {};
        sigemptyset(&handler.sa_mask);
        for (const HandledSignal& s : kHandledSignals) sigaddset(&handler.sa_mask, s.signal);
        handler.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
            const HandledSignal& s = kHandledSignals[i];
            handler.sa_handler =
                s.effect == SignalEffect::Ends ? RestoreTerminalAndDie : RestoreTerminalAndStop;
            ::sigaction(s.signal, nullptr, &before_[i]);
            if (before_[i].sa_handler != SIG_IGN) ::sigaction(s.signal, &handler, nullptr);
        }
    }

    int fd_;
    termios saved_{};
    struct sigaction before_[std::size(kHandledSignals)]{};
    bool active_ = false;
};

// One line typed on the terminal after `prompt`, without its line end, read
// a byte at a time straight into guarded memory.
bool ReadLine(int tty, std::string_view prompt, SecretText& line, PromptFailure& failure) {
    line.wipe();
    // Echo goes off before the prompt shows, so that nothing typed after it
    // is echoed.
    const NoEcho quiet(tty, prompt);
    if (quiet.showPrompt() != 0) {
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

// A passphrase made up for the user: words of three syllables, each a
// consonant and a vowel drawn uniformly from the system's generator, joined
// by dashes: 7 words of 80^3 each, 132 bits, easy to read out and type.
bool Autogenerate(SecretText& passphrase) {
    constexpr std::string_view kConsonants = "bdfghjklmnprstvz";
    constexpr std::string_view kVowels = "aeiou";
    constexpr int kWords = 7;
    constexpr int kSyllables = 3;
    passphrase.wipe();
    for (int word = 0; word < kWords; ++word) {
        if (word > 0 && !passphrase.append('-')) return false;
        for (int syllable = 0; syllable < kSyllables; ++syllable) {
            const char consonant = kConsonants[randombytes_uniform(kConsonants.size())];
            const char vowel = kVowels[randombytes_uniform(kVowels.size())];
            if (!passphrase.append(consonant) || !passphrase.append(vowel)) return false;
        }
    }
    return true;
}

// Left empty at the first prompt for a new file: one is made up and shown on
// the terminal alone, never on standard output or error, which may be
// files; there is nothing to confirm.
bool UseAutogenerated(int tty, std::string_view program, SecretText& passphrase,
                      PromptFailure& failure) {
    if (!Autogenerate(passphrase)) {
        failure = {"out of memory making a passphrase", {}};
        return false;
    }
    const std::string lead = std::string(program) + ": using autogenerated passphrase \"";
    const std::string_view end = "\"\n";
    if (ground::io::WriteAll(tty, lead.data(), lead.size()) != 0 ||
        ground::io::WriteAll(tty, passphrase.text().data(), passphrase.size()) != 0 ||
        ground::io::WriteAll(tty, end.data(), end.size()) != 0) {
        passphrase.wipe();
        failure = {"could not show the autogenerated passphrase on the terminal", {}};
        return false;
    }
    return true;
}

// The terminal's answer to `prompt`; for a new file (`program` set), asked
// again to confirm, or made up when left empty.
bool AskOnTerminal(std::string_view prompt, std::string_view program, SecretText& passphrase,
                   PromptFailure& failure) {
    const bool confirm = !program.empty();
    const ground::io::Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty.valid()) {
        failure = {"there is no terminal to ask the passphrase on",
                   "run tavrin-age from a terminal and type the passphrase when asked"};
        return false;
    }
    if (!ReadLine(tty.get(), prompt, passphrase, failure)) return false;
    if (passphrase.size() == 0 && confirm) {
        return UseAutogenerated(tty.get(), program, passphrase, failure);
    }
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

bool AskPassphrase(SecretText& passphrase, PromptFailure& failure, std::string_view prompt) {
    return AskOnTerminal(prompt, {}, passphrase, failure);
}

bool AskNewPassphrase(SecretText& passphrase, PromptFailure& failure, std::string_view program) {
    return AskOnTerminal("Enter passphrase (leave empty to autogenerate a secure one): ", program,
                         passphrase, failure);
}

}  // namespace tavrin::cli
