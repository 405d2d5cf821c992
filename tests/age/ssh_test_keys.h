// SSH keys made by ssh-keygen for the tests, each once per test program and
// only when a test asks for it: each kind the library reads, plain and
// passphrase-protected, and kinds it refuses. Tests that need them skip with
// a message where ssh-keygen is not on PATH.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "age_temp_dir.h"

namespace tavrin::age::testing {

inline constexpr const char* kSshKeyPassphrase = "ssh key pass 7";

struct SshTestKey {
    std::string name;                 // "ed25519", "rsa3072-pem", ...
    std::vector<std::string> keygen;  // ssh-keygen's arguments besides -f, -N and -q
    bool encrypted = false;
};

inline const std::vector<SshTestKey>& SshTestKeyKinds() {
    static const std::vector<SshTestKey> kinds = {
        {"ed25519", {"-t", "ed25519"}},
        {"ed25519-encrypted", {"-t", "ed25519"}, true},
        {"rsa2048", {"-t", "rsa", "-b", "2048"}},
        {"rsa3072", {"-t", "rsa", "-b", "3072"}},
        {"rsa4096", {"-t", "rsa", "-b", "4096"}},
        {"rsa2048-encrypted", {"-t", "rsa", "-b", "2048"}, true},
        {"rsa2048-pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}},
        {"rsa2048-pkcs8", {"-t", "rsa", "-b", "2048", "-m", "PKCS8"}},
        // Keys the library refuses.
        {"rsa1024", {"-t", "rsa", "-b", "1024"}},
        {"ecdsa", {"-t", "ecdsa"}},
    };
    return kinds;
}

inline std::string FindOnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + tool;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

inline int RunTool(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The keys, each made by ssh-keygen the first time a test asks for it:
// private key at dir/NAME, public at dir/NAME.pub.
class SshTestKeys {
  public:
    // Null where ssh-keygen is missing (`problem` says so).
    static SshTestKeys* Get(std::string& problem) {
        static const std::unique_ptr<SshTestKeys> keys = Make();
        if (!keys) problem = "ssh-keygen is not on PATH: keys it makes are not tested";
        return keys.get();
    }

    std::string privatePath(const std::string& name) { return made(name) / name; }
    std::string publicPath(const std::string& name) { return made(name) / (name + ".pub"); }
    std::string privateText(const std::string& name) {
        return tavrin::test::ReadBytes(privatePath(name));
    }
    // The .pub file's one line, without its line end.
    std::string publicLine(const std::string& name) {
        std::string line = tavrin::test::ReadBytes(publicPath(name));
        while (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }

  private:
    static std::unique_ptr<SshTestKeys> Make() {
        const std::string keygen = FindOnPath("ssh-keygen");
        if (keygen.empty()) return nullptr;
        auto keys = std::unique_ptr<SshTestKeys>(new SshTestKeys());
        keys->keygen_ = keygen;
        return keys;
    }

    // The folder, with the key `name` made in it; a failure to make it fails
    // the test that asked.
    const TempDir& made(const std::string& name) {
        if (made_.count(name) != 0) return dir_;
        for (const SshTestKey& kind : SshTestKeyKinds()) {
            if (kind.name != name) continue;
            std::vector<std::string> argv = {keygen_, "-q", "-C", "test " + kind.name};
            argv.insert(argv.end(), kind.keygen.begin(), kind.keygen.end());
            argv.insert(argv.end(),
                        {"-N", kind.encrypted ? kSshKeyPassphrase : "", "-f", dir_ / kind.name});
            EXPECT_EQ(RunTool(argv), 0) << "ssh-keygen failed to make the " << name << " key";
            made_[name] = true;
        }
        EXPECT_EQ(made_.count(name), 1u) << "no test key " << name;
        return dir_;
    }

    SshTestKeys() = default;
    std::string keygen_;
    TempDir dir_;
    std::map<std::string, bool> made_;
};

}  // namespace tavrin::age::testing
