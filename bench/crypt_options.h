// Command line of tavrin-crypt. The key never comes from the command line:
// it is read from a key file or from standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tavrin/encryption_engine.h>

namespace tavrin::bench {

struct CryptOptions {
    bool encrypt = true;
    bool armored = false;
    bool showTimes = false;
    bool help = false;     // --help: print the usage and stop
    bool version = false;  // --version: print the version and stop
    int workFactor = 18;
    std::string driveDirectory;  // host directory standing for drive C:
    std::string keyFile;         // empty: read the key from standard input
    std::string source;          // names inside the drive directory
    std::string target;
};

// Parses argv[1..]. On a bad command line returns nothing and sets `error`.
std::optional<CryptOptions> ParseCryptOptions(const std::vector<std::string>& args,
                                              std::string& error);

// "c:\NAME" for a file name given in UTF-8. Nothing when the name is not
// valid UTF-8.
std::optional<EngineArg> DrivePath(const std::string& name);

inline constexpr const char* kCryptUsage =
    "usage: tavrin-crypt encrypt|decrypt [--armor] --drive DIR [--key-file FILE]\n"
    "                    [--work-factor N] [--times] SRC DST\n"
    "       tavrin-crypt --help | --version\n"
    "  SRC and DST are file names inside DIR, which stands for drive C: and must exist.\n"
    "  The key (9 digits, the binary side's key) is the first line of FILE, or of\n"
    "  standard input when no key file is given; on a terminal it is asked for\n"
    "  without echo (twice when encrypting).\n"
    "  --armor writes ASCII-armored age when encrypting; decrypting reads both forms.\n"
    "  --times prints the Init and operation times to standard error.\n";

}  // namespace tavrin::bench
