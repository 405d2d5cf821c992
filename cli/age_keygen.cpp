// tavrin-age-keygen: makes an age X25519 key pair, or turns an identity file
// into its recipients, with age-keygen's flags, output and exit statuses:
// 0 done (or help shown), 1 failed, 2 the command line was wrong.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "age/age_key_files.h"
#include "age/age_x25519.h"
#include "cli/cli_files.h"
#include "cli/flag_parser.h"

namespace tavrin::cli {
namespace {

constexpr std::string_view kProgram = "tavrin-age-keygen";
// Identity files are a few lines; anything near this is not one.
constexpr std::size_t kMaxIdentityFile = 16 << 20;

constexpr std::string_view kUsage = R"(Usage:
    tavrin-age-keygen [-o OUTPUT]
    tavrin-age-keygen -y [-o OUTPUT] [INPUT]

Makes a new age X25519 identity (a secret key) and writes it, with a line
naming its creation time and a line giving its public key, to OUTPUT or to
standard output. With -y, reads identities (an identity file; INPUT, or
standard input when INPUT is "-" or missing) and writes the recipient (public
key) of each, one a line.

Options:
    -o, --output OUTPUT   Write to OUTPUT, a new file of mode 0600; an
                          existing file is never replaced.
    -y                    Convert identities into their recipients.
    --version             Print the version.
    -h, --help            Print this text.

When what is written is not a terminal, the public key of a new identity is
also printed to standard error ("Public key: age1...").

Exit status: 0 done, 1 failed (the message says why), 2 wrong command line.

Example:
    $ tavrin-age-keygen -o key.txt
    Public key: age1dr5pv07lv6ey2szegr97f057hvssp74fnsfv2ugu7hdlz69kac4q45yhsk
    $ tavrin-age-keygen -y key.txt
    age1dr5pv07lv6ey2szegr97f057hvssp74fnsfv2ugu7hdlz69kac4q45yhsk
)";

const FlagSpec kFlags[] = {
    {{"o", "output"}, true},
    {{"y"}, false},
    {{"version"}, false},
};

int Fail(std::string_view message) {
    std::cerr << kProgram << ": error: " << message << "\n";
    return 1;
}

std::string_view View(const SecureBuffer& buffer, std::size_t length) {
    return {reinterpret_cast<const char*>(buffer.data()), length};
}

int Generate(Output& out) {
    std::unique_ptr<age::X25519Identity> identity;
    if (age::X25519Identity::Generate(identity) != EngineStatus::Ok) {
        return Fail("failed to generate a key: the system's random generator or memory failed");
    }
    const SecureBuffer file = age::FormatIdentityFile(*identity, age::CreationTime());
    if (file.empty()) return Fail("out of memory");
    if (out.worldReadable()) {
        std::cerr << kProgram
                  << ": warning: writing secret key to a world-readable file (others can read "
                     "it: remove it, or make it private with chmod 600)\n";
    }
    if (!out.isTerminal()) std::cerr << "Public key: " << identity->recipient().text() << "\n";
    std::string error;
    if (!out.write(View(file, file.size()), error) || !out.commit(error)) return Fail(error);
    return 0;
}

int Convert(const std::string& input, Output& out) {
    SecretText text;
    std::string error;
    if (!ReadInput(input, kMaxIdentityFile, text, error)) return Fail(error);
    age::X25519Identities identities;
    age::KeyFileError keyError;
    if (age::ParseIdentityFile(text.text(), identities, keyError) != EngineStatus::Ok) {
        return Fail("failed to parse the identity file " +
                    Quoted(input.empty() || input == "-" ? "standard input" : input) + ": " +
                    keyError.describe());
    }
    std::string recipients;
    for (const auto& identity : identities) recipients += identity->recipient().text() + "\n";
    if (!out.write(recipients, error) || !out.commit(error)) return Fail(error);
    return 0;
}

int Run(std::span<const char* const> args) {
    ParsedFlags flags;
    if (auto answered = ParseToolFlags(kFlags, args, {kUsage, TAVRIN_VERSION}, flags)) {
        return *answered;
    }
    const bool convert = flags.enabled("y");
    if (flags.arguments.size() > (convert ? 1u : 0u)) {
        return Fail(convert
                        ? "too many arguments: give at most one INPUT file"
                        : "too many arguments: key generation reads no file (did you mean -y?)");
    }
    Output out;
    std::string error;
    if (flags.has("o") && !out.create(flags.last("o"), error)) return Fail(error);
    return convert ? Convert(flags.arguments.empty() ? "" : flags.arguments.front(), out)
                   : Generate(out);
}

}  // namespace
}  // namespace tavrin::cli

int main(int argc, char** argv) {
    return tavrin::cli::Run({argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)});
}
