// tavrin-age-inspect: what an age file shows without a key, as age-inspect
// tells it: binary or armored, the types of its recipients' stanzas, whether
// it is post-quantum, and the sizes of its parts; as text, or as JSON with
// age-inspect's fields for scripts. Over the library's public interface.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include <tavrin/age_cxx.h>
#include "cli/cli_files.h"
#include "cli/flag_parser.h"

namespace tavrin::cli {
namespace {

// Reads the unencrypted structure of one age file and reports it as text or JSON. Run settles the
// flags and the input, has the library's Inspection read the descriptor, and hands that one object
// to either printer. Both printers take their figures from SizesOf and their verdict from
// PostQuantum, so the two forms can't disagree. No report is started before the inspection has
// succeeded; a failure goes through Fail to standard error and becomes exit status 1.
constexpr std::string_view kProgram = "tavrin-age-inspect";

constexpr std::string_view kUsage = R"(Usage:
    tavrin-age-inspect [--json] [INPUT]

Tells what the age file INPUT (or standard input, also for "-") shows without
any key: whether it is ASCII-armored, the types of its recipients' stanzas,
whether it is post-quantum, and the sizes of its header, armor, encryption
overhead and payload. Nothing is decrypted or authenticated.

Options:
    --json                      Print the same as JSON, with age-inspect's fields.
    -v, --version               Print the version.
    -h, --help                  Print this text.

Exit status: 0 done, 1 failed (the message says why), 2 wrong command line.
)";

// The bool says whether the flag takes a value. Run looks a flag up by the first name in its
// entry.
const FlagSpec kFlags[] = {
    {{"json"}, false},
    {{"version", "v"}, false},
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram.data(), message.c_str());
    return 1;
}

// "yes" when every stanza is of a post-quantum kind (a passphrase counts:
// scrypt is symmetric), "no" when any is not, "unknown" when no stanza's
// kind is known.
std::string_view PostQuantum(const age::Inspection& file) {
    // A type in neither list below leaves the answer as it stands. The views returned here are of
    // string literals, so their data() is null-terminated, which PrintJson needs for its %s.
    std::string_view answer = "unknown";
    for (std::size_t i = 0; i < file.stanzaCount(); ++i) {
        const std::string_view type = file.stanzaType(i);
        if (type == "X25519" || type == "ssh-rsa" || type == "ssh-ed25519" || type == "p256tag" ||
            type == "piv-p256") {
            // One classical stanza settles it, whatever else is there: "mlkem768x25519" followed
            // by "X25519" first sets "yes", then returns "no".
            return "no";
        }
        if (type == "mlkem768x25519" || type == "mlkem768p256tag" || type == "scrypt") {
            answer = "yes";
        }
    }
    return answer;
}

// A JSON string: the stanza types are printable ASCII, but nothing else is
// let through unescaped.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Unsigned, so that a byte such as 0xe9 can't turn negative where char is signed and be
        // printed as ffffffe9.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct Sizes {
    std::uint64_t header, armor, overhead, payload;
};

// The overhead is what the encrypted payload has beyond its plaintext: 132 and 100 bytes give 32.
// The subtraction is unsigned, so the payload must not be the smaller. The values follow the field
// order of Sizes; as all four have one type, a swap would still compile.
Sizes SizesOf(const age::Inspection& file) {
    using Part = age::Inspection::Part;
    return {file.size(Part::Header), file.size(Part::Armor),
            file.size(Part::Payload) - file.size(Part::Plaintext), file.size(Part::Plaintext)};
}

void PrintJson(const age::Inspection& file) {
    const Sizes sizes = SizesOf(file);
    std::printf("{\n    \"version\": \"age-encryption.org/v1\",\n");
    std::printf("    \"postquantum\": \"%s\",\n", PostQuantum(file).data());
    std::printf("    \"armor\": %s,\n", file.armored() ? "true" : "false");
    std::printf("    \"stanza_types\": [");
    for (std::size_t i = 0; i < file.stanzaCount(); ++i) {
        // The comma goes before each element but the first, so none trails the last, which JSON
        // forbids.
        std::printf("%s\n        %s", i == 0 ? "" : ",", JsonString(file.stanzaType(i)).c_str());
    }
    // Without stanzas the bracket closes on the same line, giving [].
    std::printf("%s],\n", file.stanzaCount() == 0 ? "" : "\n    ");
    std::printf("    \"sizes\": {\n        \"header\": %" PRIu64 ",\n        \"armor\": %" PRIu64
                ",\n        \"overhead\": %" PRIu64 ",\n",
                sizes.header, sizes.armor, sizes.overhead);
    // The payload size is reported as exact, so minimum and maximum are the same number and the
    // padding is zero.
    std::printf("        \"min_payload\": %" PRIu64 ",\n        \"max_payload\": %" PRIu64
                ",\n        \"min_padding\": 0,\n        \"max_padding\": 0\n    }\n}\n",
                sizes.payload, sizes.payload);
}

void PrintText(const std::string& name, const age::Inspection& file) {
    const Sizes sizes = SizesOf(file);
    std::printf("%s is an age file (age-encryption.org/v1)%s.\n\n", name.c_str(),
                file.armored() ? ", ASCII-armored" : "");
    std::printf("Its recipients' stanzas are of the types:\n");
    for (std::size_t i = 0; i < file.stanzaCount(); ++i) {
        // Escaped as in the JSON, so control characters can't reach the terminal raw.
        std::printf("  - %s\n", JsonString(file.stanzaType(i)).c_str());
    }
    const std::string_view pq = PostQuantum(file);
    std::printf("\n%s\n\n", pq == "yes"  ? "It is encrypted post-quantum."
                            : pq == "no" ? "It is NOT encrypted post-quantum."
                                         : "Whether it is encrypted post-quantum is not known.");
    std::printf("Sizes, should it decrypt:\n\n");
    std::printf("    Header              %12" PRIu64 " bytes\n", sizes.header);
    if (file.armored()) std::printf("    Armor               %12" PRIu64 " bytes\n", sizes.armor);
    std::printf("    Encryption overhead %12" PRIu64 " bytes\n", sizes.overhead);
    std::printf("    Payload             %12" PRIu64 " bytes\n", sizes.payload);
    std::printf("                        %s\n", "-------------------");
    // The armor is added even when its line was left out above, so the sum counts on it being zero
    // for a binary file.
    std::printf("    Total               %12" PRIu64 " bytes\n\n",
                sizes.header + sizes.armor + sizes.overhead + sizes.payload);
    std::printf("For the same as JSON: --json.\n");
}

int Run(std::span<const char* const> args) {
    ParsedFlags flags;
    // A value here is the exit status of a command line already dealt with; flags is used only
    // when there is none.
    if (auto answered = ParseToolFlags(kFlags, args, {kUsage, TAVRIN_VERSION}, flags)) {
        return *answered;
    }
    if (flags.arguments.size() > 1) return Fail("too many arguments: give at most one INPUT");
    // From here on an empty name means standard input, for a missing argument and for "-" alike.
    const std::string input =
        flags.arguments.empty() || flags.arguments[0] == "-" ? "" : flags.arguments[0];
    // Declared outside the block below so that it holds the descriptor until the report is done.
    // Standard input is never handed to it.
    ground::io::Fd opened;
    int fd = STDIN_FILENO;
    if (!input.empty()) {
        std::string error;
        if ((fd = OpenForReading(input, error)) < 0) return Fail(error);
        opened = ground::io::Fd(fd);
    }
    age::Inspection file;
    if (file.open(fd) != EngineStatus::Ok) return Fail(age::LastError());
    if (flags.enabled("json")) {
        PrintJson(file);
    } else {
        PrintText(input.empty() ? "standard input" : Quoted(input), file);
    }
    // Output is buffered, so a full disk may show only at this flush; without the check a cut-off
    // report would exit with 0.
    return std::fflush(stdout) == 0 ? 0 : Fail("failed to write the output");
}

}  // namespace
}  // namespace tavrin::cli

int main(int argc, char** argv) {
    // With argc 0, argc - 1 would turn into a huge size.
    return tavrin::cli::Run({argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)});
}
