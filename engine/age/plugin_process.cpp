#include "age/plugin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "age/plugin_messages.h"

extern char** environ;

namespace tavrin::age {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<std::int64_t> gAnnounceMs{PluginTiming{}.announceAfter.count()};
std::atomic<std::int64_t> gGiveUpMs{PluginTiming{}.giveUpAfter.count()};

// How long a plugin that ended its conversation may take to exit.
constexpr milliseconds kExitGrace{2000};
constexpr std::size_t kReadStep = 64 * 1024;

// The program for `name` in the absolute folders of PATH, or empty.
std::string FindPlugin(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string_view folders(path);
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate(folder);
            candidate += "/age-plugin-";
            candidate += name;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) return {};
        folders.remove_prefix(colon + 1);
    }
}

bool MakePipe(ground::io::Fd& readEnd, ground::io::Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = ground::io::Fd(fds[0]);
    writeEnd = ground::io::Fd(fds[1]);
    return true;
}

bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The child's start: its ends of the pipes as standard input and output, the
// signals' default actions and an empty mask whatever the caller set.
class SpawnSetup {
  public:
    SpawnSetup(int childInput, int childOutput) {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        ok_ = ok_ && posix_spawnattr_init(&attributes_) == 0;
        if (!ok_) return;
        ok_ = posix_spawn_file_actions_adddup2(&actions_, childInput, STDIN_FILENO) == 0 &&
              posix_spawn_file_actions_adddup2(&actions_, childOutput, STDOUT_FILENO) == 0;
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        ok_ = ok_ && posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
              posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
              posix_spawnattr_setflags(&attributes_,
                                       POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

// SIGPIPE held back on this thread while it writes to a plugin that may have
// gone: the write fails with EPIPE instead, and a SIGPIPE it raised is taken
// off the thread before the mask is restored, so no handler of the program's
// ever sees it.
class SigpipeHeld {
  public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeHeld() {
        if (!wasPending_) {
            const timespec now{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

// Waits for the child to exit, at most `grace`; true when it did (and was reaped).
bool ReapWithin(pid_t pid, milliseconds grace) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    const ground::io::Fd owned(pidfd);
    pollfd watch{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&watch, 1, static_cast<int>(grace.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    return ::waitpid(pid, nullptr, 0) == pid;
}

}  // namespace

PluginTiming CurrentPluginTiming() {
    return {milliseconds(gAnnounceMs.load()), milliseconds(gGiveUpMs.load())};
}

void detail::StorePluginTiming(const PluginTiming& timing) {
    gAnnounceMs = timing.announceAfter.count();
    gGiveUpMs = timing.giveUpAfter.count();
}

bool IsPluginName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
               c == '+';
    });
}

PluginProcess::~PluginProcess() {
    finish(false);
}

EngineStatus PluginProcess::fail(std::string& why, const std::string& what) {
    why = "age-plugin-" + name_ + ": " + what;
    finish(false);
    return EngineStatus::PluginFailed;
}

EngineStatus PluginProcess::start(std::string_view name, std::string_view stateMachine,
                                  std::string& why) {
    name_ = std::string(name);
    timing_ = CurrentPluginTiming();
    if (!IsPluginName(name)) return fail(why, "not a plugin name");
    const std::string program = FindPlugin(name);
    if (program.empty()) {
        return fail(why, "not found in the folders of PATH; install the plugin to use its keys");
    }
    ground::io::Fd childInput, childOutput;
    if (!MakePipe(childInput, toPlugin_) || !MakePipe(fromPlugin_, childOutput) ||
        !SetNonBlocking(toPlugin_.get()) || !SetNonBlocking(fromPlugin_.get())) {
        return fail(why, std::string("cannot make its pipes: ") + std::strerror(errno));
    }
    const SpawnSetup setup(childInput.get(), childOutput.get());
    if (!setup.ok()) return fail(why, "cannot prepare its start");
    const std::string flag = "--age-plugin=" + std::string(stateMachine);
    std::array<char*, 3> argv{const_cast<char*>(program.c_str()), const_cast<char*>(flag.c_str()),
                              nullptr};
    pid_t pid = -1;
    if (const int e = posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                  argv.data(), environ);
        e != 0) {
        return fail(why, std::string("cannot start: ") + std::strerror(e));
    }
    pid_ = pid;
    return EngineStatus::Ok;
}

bool PluginProcess::waitUntil(int fd, short events, Clock::time_point giveUp,
                              const std::function<void()>& onSilence) {
    const Clock::time_point started = Clock::now();
    while (true) {
        const Clock::time_point now = Clock::now();
        if (now >= giveUp) return false;
        Clock::time_point until = giveUp;
        const Clock::time_point announceAt = started + timing_.announceAfter;
        if (!announced_) until = std::min(until, announceAt);
        const auto wait = std::chrono::ceil<milliseconds>(until - now).count();
        pollfd watch{fd, events, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(wait, 0)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read or write tells what went wrong
        if (ready == 0 && !announced_ && Clock::now() >= announceAt) {
            announced_ = true;
            if (onSilence) onSilence();
        }
    }
}

EngineStatus PluginProcess::send(const Stanza& message, std::string& why) {
    std::string text = FormatPluginMessage(message);
    const SigpipeHeld held;
    const Clock::time_point giveUp = Clock::now() + timing_.giveUpAfter;
    std::size_t sent = 0;
    EngineStatus status = EngineStatus::Ok;
    while (sent < text.size() && status == EngineStatus::Ok) {
        const ssize_t n = ::write(toPlugin_.get(), text.data() + sent, text.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EPIPE) {
            status = fail(why, "exited or stopped reading before the conversation ended");
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            status = fail(why, std::string("cannot be written to: ") + std::strerror(errno));
        } else if (!waitUntil(toPlugin_.get(), POLLOUT, giveUp, nullptr)) {
            status = fail(why, "stopped reading what it was sent");
        }
    }
    sodium_memzero(text.data(), text.size());
    return status;
}

EngineStatus PluginProcess::receive(Stanza& message, const std::function<void()>& onSilence,
                                    std::string& why) {
    const Clock::time_point giveUp = Clock::now() + timing_.giveUpAfter;
    std::vector<char> chunk(kReadStep);
    while (true) {
        std::size_t used = 0;
        std::string problem;
        switch (ParsePluginMessage(received_, message, used, problem)) {
            case MessageParse::Complete:
                sodium_memzero(received_.data(), used);
                received_.erase(0, used);
                return EngineStatus::Ok;
            case MessageParse::Malformed:
                return fail(why, "sent what is not a plugin message (" + problem + ")");
            case MessageParse::Incomplete:
                break;
        }
        const ssize_t n = ::read(fromPlugin_.get(), chunk.data(), chunk.size());
        if (n > 0) {
            received_.append(chunk.data(), static_cast<std::size_t>(n));
            sodium_memzero(chunk.data(), static_cast<std::size_t>(n));
        } else if (n == 0) {
            return fail(why, "exited before the conversation ended");
        } else if (errno != EAGAIN && errno != EINTR) {
            return fail(why, std::string("cannot be read from: ") + std::strerror(errno));
        } else if (!waitUntil(fromPlugin_.get(), POLLIN, giveUp, onSilence)) {
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(timing_.giveUpAfter);
            return fail(why,
                        "said nothing for " + std::to_string(seconds.count()) + " s; given up");
        }
    }
}

void PluginProcess::finish(bool conversationEnded) {
    toPlugin_.reset();
    fromPlugin_.reset();
    if (!received_.empty()) sodium_memzero(received_.data(), received_.size());
    received_.clear();
    if (pid_ <= 0) return;
    if (!conversationEnded || !ReapWithin(pid_, kExitGrace)) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

}  // namespace tavrin::age
