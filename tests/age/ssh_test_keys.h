// SSH keys made by ssh-keygen for the tests, once per test program: each
// kind the library reads, plain and passphrase-protected. Tests that need
// them skip with a message where ssh-keygen is not on PATH.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// The keys, made on first use: private key at dir/NAME, public at dir/NAME.pub.
class SshTestKeys {
  public:
    // Null where ssh-keygen is missing or failed (`problem` says which).
    static const SshTestKeys* Get(std::string& problem) {
        static std::string failure;
        static const std::unique_ptr<SshTestKeys> keys = Make(failure);
        problem = failure;
        return keys.get();
    }

    std::string privatePath(const std::string& name) const { return dir_ / name; }
    std::string publicPath(const std::string& name) const { return dir_ / (name + ".pub"); }
    std::string privateText(const std::string& name) const {
        return tavrin::test::ReadBytes(privatePath(name));
    }
    // The .pub file's one line, without its line end.
    std::string publicLine(const std::string& name) const {
        std::string line = tavrin::test::ReadBytes(publicPath(name));
        while (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    const std::string& keygen() const { return keygen_; }
    const std::string& dir() const { return dir_.path().native(); }

  private:
    static std::unique_ptr<SshTestKeys> Make(std::string& failure) {
        auto keys = std::unique_ptr<SshTestKeys>(new SshTestKeys());
        keys->keygen_ = FindOnPath("ssh-keygen");
        if (keys->keygen_.empty()) {
            failure = "ssh-keygen is not on PATH: keys it makes are not tested";
            return nullptr;
        }
        for (const SshTestKey& kind : SshTestKeyKinds()) {
            std::vector<std::string> argv = {keys->keygen_, "-q", "-C", "test " + kind.name};
            argv.insert(argv.end(), kind.keygen.begin(), kind.keygen.end());
            argv.insert(argv.end(), {"-N", kind.encrypted ? kSshKeyPassphrase : "", "-f",
                                     keys->privatePath(kind.name)});
            if (RunTool(argv) != 0) {
                failure = "ssh-keygen failed to make the " + kind.name + " key";
                return nullptr;
            }
        }
        return keys;
    }

    SshTestKeys() = default;
    std::string keygen_;
    TempDir dir_;
};

}  // namespace tavrin::age::testing
