// The age command-line tool, found on PATH and run on a pseudo-terminal: it
// reads passphrases only from a terminal, so the tests type them.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::age::testing {

inline std::string FindAgeTool() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/age";
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

struct TerminalRun {
    int exitStatus = -1;
    std::string output;
};

// Runs argv on a new pseudo-terminal; each time the next prompt appears in
// its output, types `reply` and Enter.
inline TerminalRun RunOnTerminal(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& prompts,
                                 const std::string& reply) {
    TerminalRun run;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    std::size_t nextPrompt = 0;
    std::size_t searchFrom = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        run.output.append(buf, static_cast<std::size_t>(n));
        if (nextPrompt < prompts.size()) {
            const std::size_t at = run.output.find(prompts[nextPrompt], searchFrom);
            if (at != std::string::npos) {
                const std::string line = reply + "\n";
                EXPECT_EQ(::write(master, line.data(), line.size()),
                          static_cast<ssize_t>(line.size()));
                searchFrom = at + prompts[nextPrompt].size();
                ++nextPrompt;
            }
        }
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(master);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace tavrin::age::testing
