/*
 * Parses flags by the rules of Go's flag package: one dash or two, a value after '=' or in the
 * next argument, and an end at the first argument that is not a flag. ParseFlags files each value
 * under the first name of its FlagSpec, so has(), last() and enabled() must be asked with that
 * name and not with an alias. ParseToolFlags runs it for a tool and answers errors, help and
 * version itself.
 */
#include "cli/flag_parser.h"

#include <algorithm>
#include <cstdio>

namespace tavrin::cli {
namespace {

// Through stdio rather than iostreams: a program that includes <iostream>
// sets up the standard streams and their locale in every run, help or not.
void Put(std::FILE* to, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), to);
}

const FlagSpec* Find(std::span<const FlagSpec> specs, std::string_view name) {
    for (const FlagSpec& spec : specs) {
        if (std::find(spec.names.begin(), spec.names.end(), name) != spec.names.end()) {
            return &spec;
        }
    }
    return nullptr;
}

bool IsHelp(std::string_view name) {
    return name == "h" || name == "help";
}

// A boolean's value in every spelling Go's strconv.ParseBool takes, as the
// age tools read "-a=1" or "--armor=FALSE"; nothing for any other text.
std::optional<bool> ParseBoolean(std::string_view text) {
    for (const std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
        if (text == yes) return true;
    }
    for (const std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
        if (text == no) return false;
    }
    return std::nullopt;
}

}  // namespace

bool ParsedFlags::has(std::string_view name) const {
    return values.find(name) != values.end();
}

// The last of repeated flags wins. An absent flag and one given an empty value both yield an empty
// string; has() tells them apart.
std::string ParsedFlags::last(std::string_view name) const {
    const auto it = values.find(name);
    return it == values.end() || it->second.empty() ? std::string() : it->second.back();
}

bool ParsedFlags::enabled(std::string_view name) const {
    // Enough as a test because ParseFlags stores booleans as "true" or "false", whatever the
    // spelling: "-a=T" is on, and "-a -a=0" is off.
    return last(name) == "true";
}

bool ParseFlags(std::span<const FlagSpec> specs, std::span<const char* const> args,
                ParsedFlags& out, std::string& error) {
    out = ParsedFlags{};
    std::size_t i = 0;
    // `i` outlives the loop: where it stops, the plain arguments begin.
    for (; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--") {
            // Steps over the "--" itself; what follows is an argument even if it starts with a
            // dash.
            ++i;
            break;
        }
        // A lone "-" is an argument, not a flag. The first argument ends the flags, so in "-a file
        // -b" the "-b" is an argument too.
        if (arg.size() < 2 || arg[0] != '-') break;
        std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
        // Refuses what is left of "---x" and "-=x", which have no usable name.
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            error = "bad flag syntax: " + std::string(arg);
            return false;
        }
        const std::size_t equals = name.find('=');
        const bool hasValue = equals != std::string_view::npos;
        const std::string_view inlineValue = hasValue ? name.substr(equals + 1) : "";
        // Cuts at the first '=' only: "-o=a=b" is the flag "o" with the value "a=b". With no '=',
        // substr keeps the whole name.
        name = name.substr(0, equals);
        const FlagSpec* spec = Find(specs, name);
        // The tool's own flags were looked up first, so one that defines "h" or "help" keeps it.
        // Parsing goes on, and a later bad flag is still an error.
        if (spec == nullptr && IsHelp(name)) {
            out.help = true;
            continue;
        }
        if (spec == nullptr) {
            error = "flag provided but not defined: -" + std::string(name);
            return false;
        }
        std::string value;
        // A boolean takes a value only after '=': in "-a false" the flag is on and "false" is the
        // first argument.
        if (!spec->takesValue) {
            const std::optional<bool> setting =
                hasValue ? ParseBoolean(inlineValue) : std::optional<bool>(true);
            if (!setting) {
                error = "invalid boolean value \"" + std::string(inlineValue) + "\" for -" +
                        std::string(name) + ": parse error";
                return false;
            }
            value = *setting ? "true" : "false";
        } else if (hasValue) {
            value = inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken as it stands, dash or not: "-o -a" gives "o" the value
            // "-a". Advancing `i` keeps it from being parsed as a flag.
            value = args[++i];
        } else {
            error = "flag needs an argument: -" + std::string(name);
            return false;
        }
        out.values[std::string(spec->names.front())].push_back(std::move(value));
    }
    out.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return true;
}

std::optional<int> ParseToolFlags(std::span<const FlagSpec> specs,
                                  std::span<const char* const> args, const ToolAnswers& answers,
                                  ParsedFlags& out) {
    // The result is an exit status, 2 for bad flags and 0 for help or version, and no value means
    // the tool should go on. Errors come before help, and help before version.
    std::string error;
    if (!ParseFlags(specs, args, out, error)) {
        Put(stderr, error);
        Put(stderr, "\n");
        Put(stderr, answers.usage);
        return 2;
    }
    // Help goes to standard error, as the age tools print it: a script that
    // asks for it by mistake gets nothing in its data.
    if (out.help) {
        Put(stderr, answers.usage);
        return 0;
    }
    if (out.enabled("version")) {
        Put(stdout, answers.version);
        Put(stdout, "\n");
        return 0;
    }
    return std::nullopt;
}

}  // namespace tavrin::cli
