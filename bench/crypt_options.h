// Command line of tavrin-crypt. The key never comes from the command line:
// it is read from a key file or from standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::bench {

struct CryptOptions {
    bool encrypt = true;
    bool armored = false;
    bool showTimes = false;
    int workFactor = 18;
    std::string driveDirectory;  // host directory standing for drive C:
    std::string keyFile;         // empty: read the key from standard input
    std::string source;          // names inside the drive directory
    std::string target;
};

// Parses argv[1..]. On a bad command line returns nothing and sets `error`.
std::optional<CryptOptions> ParseCryptOptions(const std::vector<std::string>& args,
                                              std::string& error);

// Reads the key text (first line of the file or of standard input, without
// its line end). Returns false with `error` set when it cannot be read.
bool ReadKeyText(const CryptOptions& options, std::string& key, std::string& error);

// Overwrites a string's characters before it is released.
void WipeString(std::string& text);

inline constexpr const char* kCryptUsage =
    "usage: tavrin-crypt encrypt|decrypt [--armor] --drive DIR [--key-file FILE]\n"
    "                    [--work-factor N] [--times] SRC DST\n"
    "  SRC and DST are file names inside DIR, which stands for drive C:.\n"
    "  The key (9 digits, the binary side's key) is the first line of FILE,\n"
    "  or of standard input when no key file is given.\n"
    "  --armor writes ASCII-armored age when encrypting; decrypting reads both forms.\n"
    "  --times prints the Init and operation times to standard error.\n";

}  // namespace tavrin::bench
