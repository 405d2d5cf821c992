// tavrin-crypt: encrypts or decrypts one file through the engine component,
// exactly as the console's binary-side file commands do (BinaryInit, then
// EncryptBinaryFile, EncryptBinaryFileExpand or DecryptBinaryFile on a fresh
// instance). bench/compare times it against age and cp.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <tavrin/encryption_engine.h>
#include "console_runtime/guarded_text.h"
#include "crypt_options.h"
#include "key_input.h"

namespace {

using tavrin::EncryptionEngine;
using tavrin::EngineArg;
using Clock = std::chrono::steady_clock;

using Operation = std::int32_t (EncryptionEngine::*)(EngineArg&);

struct Direction {
    bool encrypt;
    bool armored;
    Operation operation;
    const char* name;
};

// Decrypting detects the form itself, so both decrypt rows use one operation.
constexpr Direction kDirections[] = {
    {true, false, &EncryptionEngine::EncryptBinaryFile, "EncryptBinaryFile"},
    {true, true, &EncryptionEngine::EncryptBinaryFileExpand, "EncryptBinaryFileExpand"},
    {false, false, &EncryptionEngine::DecryptBinaryFile, "DecryptBinaryFile"},
    {false, true, &EncryptionEngine::DecryptBinaryFile, "DecryptBinaryFile"},
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

int Fail(const char* operation, std::int32_t status) {
    std::fprintf(stderr, "tavrin-crypt: %s failed with status %d (%s)\n", operation, status,
                 tavrin::EngineStatusName(status));
    return 1;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    // The key must not end up in a core file, as in the console.
    tavrin::DisableCoreDumps();
    std::string error;
    const auto options =
        tavrin::bench::ParseCryptOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "tavrin-crypt: %s\n%s", error.c_str(), tavrin::bench::kCryptUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(tavrin::bench::kCryptUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::printf("tavrin-crypt %s\n", TAVRIN_VERSION);
        return 0;
    }
    EngineArg paths;
    for (const std::string* name : {&options->source, &options->target}) {
        const auto path = tavrin::bench::DrivePath(*name);
        if (!path || name->find_first_of(" \\/") != std::string::npos) {
            std::fprintf(stderr, "tavrin-crypt: '%s' is not a plain UTF-8 file name\n",
                         name->c_str());
            return 2;
        }
        paths += paths.empty() ? *path : u' ' + *path;
    }
    // The engine would make a missing folder; a mistyped --drive must not.
    if (!IsFolder(options->driveDirectory)) {
        std::fprintf(stderr, "tavrin-crypt: the drive folder %s does not exist\n",
                     options->driveDirectory.c_str());
        return 2;
    }
    tavrin::bench::GuardedKey key;
    if (!tavrin::bench::ReadKey(*options, options->encrypt, key, error)) {
        std::fprintf(stderr, "tavrin-crypt: %s\n", error.c_str());
        return 2;
    }

    tavrin::EngineSettings settings;
    settings.driveCDirectory = options->driveDirectory;
    settings.scryptWorkFactor = options->workFactor;
    tavrin::ConfigureEncryptionEngine(settings);

    const Clock::time_point start = Clock::now();
    {
        // Keying, on its own instance as the console's "Binary Init" does.
        std::unique_ptr<EncryptionEngine> engine = tavrin::CreateEncryptionEngine();
        if (!engine) {
            std::fprintf(stderr, "tavrin-crypt: the engine component cannot start\n");
            return 1;
        }
        EngineArg arg = key.ToArgument();
        const std::int32_t status = engine->BinaryInit(arg);  // wipes arg
        if (status < 0) return Fail("BinaryInit", status);
    }
    const Clock::time_point keyed = Clock::now();

    const Direction* direction = nullptr;
    for (const Direction& d : kDirections) {
        if (d.encrypt == options->encrypt && d.armored == options->armored) direction = &d;
    }
    std::unique_ptr<EncryptionEngine> engine = tavrin::CreateEncryptionEngine();
    if (!engine) {
        std::fprintf(stderr, "tavrin-crypt: the engine component cannot start\n");
        return 1;
    }
    EngineArg arg = paths;
    const std::int32_t status = (engine.get()->*direction->operation)(arg);
    if (status < 0) return Fail(direction->name, status);
    const Clock::time_point done = Clock::now();

    if (options->showTimes) {
        std::fprintf(stderr, "init %.3f s, %s %.3f s\n", Seconds(keyed - start), direction->name,
                     Seconds(done - keyed));
    }
    return 0;
}
