/*
 * Turns the argument list into a CryptOptions value, or into nothing plus one error message. A
 * first pass looks only for help and version requests; then the direction is taken from the first
 * argument, and one loop sorts the rest into options and file names. Required parts are checked
 * after that loop, so options may stand before, between or after the two names.
 */
#include "crypt_options.h"

#include <charconv>

#include "ground/utf_text.h"

namespace tavrin::bench {

namespace {

bool ParseWorkFactor(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Requiring ptr == end refuses trailing text: "18x" parses as 18 but stops one character
    // early. An empty string fails in from_chars.
    return ec == std::errc() && ptr == end && value >= 1 && value <= 22;
}

}  // namespace

std::optional<CryptOptions> ParseCryptOptions(const std::vector<std::string>& args,
                                              std::string& error) {
    CryptOptions options;
    std::vector<std::string> names;
    // This scan covers the whole list first, so "encrypt --help" succeeds although the drive and
    // the names are absent.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") options.help = true;
        if (a == "--version") options.version = true;
    }
    if (options.help || options.version) return options;
    if (args.empty()) {
        error = "missing the direction (encrypt or decrypt)";
        return std::nullopt;
    }
    if (args[0] == "encrypt") {
        options.encrypt = true;
    } else if (args[0] == "decrypt") {
        options.encrypt = false;
    } else {
        error = "unknown direction '" + args[0] + "'";
        return std::nullopt;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&](const char* option) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = std::string(option) + " needs a value";
                return nullptr;
            }
            // Advancing i here makes the loop skip the value. The next argument is taken whatever
            // it looks like, even with a leading dash.
            return &args[++i];
        };
        if (a == "--armor") {
            options.armored = true;
        } else if (a == "--times") {
            options.showTimes = true;
        } else if (a == "--drive") {
            const std::string* v = value("--drive");
            if (!v) return std::nullopt;
            options.driveDirectory = *v;
        } else if (a == "--key-file") {
            const std::string* v = value("--key-file");
            if (!v) return std::nullopt;
            options.keyFile = *v;
        } else if (a == "--work-factor") {
            const std::string* v = value("--work-factor");
            if (!v) return std::nullopt;
            if (!ParseWorkFactor(*v, options.workFactor)) {
                error = "--work-factor takes a number from 1 to 22";
                return std::nullopt;
            }
        } else if (a == "--key" || a.rfind("--key=", 0) == 0) {
            error = "the key is never taken from the command line: use --key-file or stdin";
            return std::nullopt;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "'";
            return std::nullopt;
        } else {
            names.push_back(a);
        }
    }
    if (options.driveDirectory.empty()) {
        error = "--drive DIR is required";
        return std::nullopt;
    }
    if (names.size() != 2) {
        error = "expected SRC and DST";
        return std::nullopt;
    }
    // Order decides the roles: the first name is read, the second written.
    options.source = names[0];
    options.target = names[1];
    return options;
}

std::optional<EngineArg> DrivePath(const std::string& name) {
    const std::optional<std::u16string> wide = Utf8ToUtf16Strict(name);
    if (!wide) return std::nullopt;
    return u"c:\\" + *wide;
}

}  // namespace tavrin::bench
