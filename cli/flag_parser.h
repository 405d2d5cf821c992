// Command-line flags the way the age tools read them: "-o FILE", "-o=FILE",
// "--output FILE" (one or two dashes alike), boolean flags alone ("-y") or
// with a value Go's ParseBool takes ("=1", "=T", "=false", ...), flags given again collected in
// order, and the first argument that is not a flag ("-" is not one), or "--", ending the flags.
// "-h", "-help" and "--help" ask for help. Shared by the command-line tools.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::cli {

struct FlagSpec {
    std::vector<std::string_view> names;  // without dashes; the first is the key of the values
    bool takesValue = false;
};

struct ParsedFlags {
    // The values of each flag given, by its first name, in the order given;
    // "true" or "false" for a boolean flag.
    std::map<std::string, std::vector<std::string>, std::less<>> values;
    std::vector<std::string> arguments;  // what follows the flags
    bool help = false;

    bool has(std::string_view name) const;
    // The last value given, or "" when none.
    std::string last(std::string_view name) const;
    // A boolean flag's last setting (false when not given).
    bool enabled(std::string_view name) const;
};

// false with `error` a message such as "flag provided but not defined: -x"
// or "flag needs an argument: -o" when the arguments do not fit the specs.
bool ParseFlags(std::span<const FlagSpec> specs, std::span<const char* const> args,
                ParsedFlags& out, std::string& error);

// What a tool answers by itself, before it looks at its other flags.
struct ToolAnswers {
    std::string_view usage;
    std::string_view version;
};

// The start every tool shares: the flags parsed (a mistake: its message and
// the usage on stderr, exit status 2), then help (the usage on stderr, 0) and
// "--version" (the version on stdout, 0) answered. The exit status when the
// run is over; nothing when the tool goes on with `out`.
std::optional<int> ParseToolFlags(std::span<const FlagSpec> specs,
                                  std::span<const char* const> args, const ToolAnswers& answers,
                                  ParsedFlags& out);

}  // namespace tavrin::cli
