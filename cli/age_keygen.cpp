// tavrin-age-keygen: makes an age key pair, or turns an identity file
// into its recipients, with age-keygen's flags, output and exit statuses:
// 0 done (or help shown), 1 failed, 2 the command line was wrong.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/age_cxx.h>
#include "cli/cli_files.h"
#include "cli/flag_parser.h"
#include "cli/passphrase_prompt.h"

namespace tavrin::cli {
namespace {

// Creates one age identity, or derives the recipients of existing ones. Run refuses flags that
// don't go together, creates the output, and passes it to Generate or Convert. Both prepare their
// whole text in memory first and end with write and then commit, so a key that can't be made or
// parsed leaves nothing written. Secret text is kept in SecureBuffer or SecretText, while
// recipients, being public, use plain strings.
constexpr std::string_view kProgram = "tavrin-age-keygen";
// Identity files are a few lines; anything near this is not one.
constexpr std::size_t kMaxIdentityFile = 16 << 20;

constexpr std::string_view kUsage = R"(Usage:
    tavrin-age-keygen [-pq] [-p] [-o OUTPUT]
    tavrin-age-keygen -y [-o OUTPUT] [INPUT]

Makes a new age X25519 identity (a secret key) and writes it, with a line
naming its creation time and a line giving its public key, to OUTPUT or to
standard output. With -pq, the identity is a post-quantum hybrid one
(ML-KEM-768 + X25519, "AGE-SECRET-KEY-PQ-1..."; its public key "age1pq1..."
is about 2000 characters long). With -y, reads identities (an identity file;
INPUT, or standard input when INPUT is "-" or missing) and writes the
recipient (public key) of each, one a line.

Options:
    -o, --output OUTPUT   Write to OUTPUT, a new file of mode 0600; an
                          existing file is never replaced.
    -pq                   Make a post-quantum hybrid identity.
    -p, --passphrase      Encrypt the new identity file with a passphrase,
                          asked twice on the terminal (left empty, one is
                          made up): an armored age file that tavrin-age -i
                          and age -i open after asking for it.
    -y                    Convert identities into their recipients.
    --version             Print the version.
    -h, --help            Print this text.

When what is written is not a terminal, or is encrypted (-p), the public key
of a new identity is also printed to standard error ("Public key: age1...").

Exit status: 0 done, 1 failed (the message says why), 2 wrong command line.

Example:
    $ tavrin-age-keygen -o key.txt
    Public key: age1dr5pv07lv6ey2szegr97f057hvssp74fnsfv2ugu7hdlz69kac4q45yhsk
    $ tavrin-age-keygen -y key.txt
    age1dr5pv07lv6ey2szegr97f057hvssp74fnsfv2ugu7hdlz69kac4q45yhsk
)";

// The bool says whether the flag takes a value, which only -o does. Lookups in Run use the first
// name of an entry.
const FlagSpec kFlags[] = {
    {{"o", "output"}, true}, {{"p", "passphrase"}, false}, {{"y"}, false},
    {{"pq"}, false},         {{"version"}, false},
};

// The message is a view that need not end in a null, hence the explicit length. The result is the
// exit status, so callers can return the call itself.
int Fail(std::string_view message) {
    std::fprintf(stderr, "%s: error: %.*s\n", kProgram.data(), static_cast<int>(message.size()),
                 message.data());
    return 1;
}

// Identity `index` of the set as an identity file, in guarded memory; empty
// when the library fails (its sentence says why).
SecureBuffer IdentityFile(const age::Identities& identities, std::size_t index) {
    // The first call has no buffer and only asks for the length, so "buffer too small" is the
    // answer wanted; any other status, even success, counts as failure.
    std::size_t length = 0;
    if (tavrin_age_identities_file(identities.get(), index, nullptr, 0, &length) !=
        TAVRIN_E_BUFFER_TOO_SMALL) {
        return {};
    }
    // One byte more than the length, for the terminator: a text of 200 bytes gets a buffer of 201,
    // and Generate takes the last byte off again.
    SecureBuffer file = SecureBuffer::TryAllocate(length + 1);
    if (file.empty() ||
        tavrin_age_identities_file(identities.get(), index, reinterpret_cast<char*>(file.data()),
                                   file.size(), &length) != TAVRIN_OK) {
        return {};
    }
    return file;
}

// The identity file encrypted to a passphrase asked on the terminal, armored
// so that it stays text; false with `error`.
bool EncryptWithPassphrase(std::string_view file, std::vector<unsigned char>& encrypted,
                           std::string& error) {
    SecretText passphrase;
    PromptFailure failure;
    if (!AskNewPassphrase(passphrase, failure, kProgram)) {
        error = failure.error + (failure.hint.empty() ? "" : " (" + failure.hint + ")");
        return false;
    }
    age::Recipients to;
    // Either failure ends in the same message; if the passphrase is refused, the encryption is not
    // tried.
    if (to.addPassphrase(passphrase.text()) != EngineStatus::Ok ||
        age::EncryptMemory(to, age::Format::Armored,
                           {reinterpret_cast<const unsigned char*>(file.data()), file.size()},
                           encrypted) != EngineStatus::Ok) {
        error = "failed to encrypt the key: " + age::LastError();
        return false;
    }
    return true;
}

// Takes the identity type by its name in the library. The output must already be set up, since it
// is asked here whether it is a terminal or world-readable.
int Generate(Output& out, const std::string& type, bool withPassphrase) {
    age::Identities identity;
    age::Recipients recipient;
    // The recipient is derived from the identity just made, so the public key shown belongs to the
    // secret key written.
    if (identity.generate(type) != EngineStatus::Ok ||
        recipient.addIdentities(identity) != EngineStatus::Ok) {
        return Fail("failed to generate a key: " + age::LastError());
    }
    // The set holds just the new identity, so its index is 0.
    const SecureBuffer file = IdentityFile(identity, 0);
    if (file.empty()) return Fail("failed to write the key: " + age::LastError());
    std::string error;
    // Leaves out the terminator, which must not get into the output or the encrypted file. The
    // view points into file, which therefore has to live until the text is written.
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size() - 1);
    if (withPassphrase) {
        std::vector<unsigned char> encrypted;
        if (!EncryptWithPassphrase(text, encrypted, error)) return Fail(error);
        // Shown even when the output is a terminal, because the encrypted file doesn't reveal the
        // public key.
        std::cerr << "Public key: " << recipient.text(0) << "\n";
        const std::string_view armored(reinterpret_cast<const char*>(encrypted.data()),
                                       encrypted.size());
        if (!out.write(armored, error) || !out.commit(error)) return Fail(error);
        return 0;
    }
    // Reached only for a key written in the clear; the encrypted one has returned above. This
    // warns but doesn't stop.
    if (out.worldReadable()) {
        std::cerr << kProgram
                  << ": warning: writing secret key to a world-readable file (others can read "
                     "it: remove it, or make it private with chmod 600)\n";
    }
    // On a terminal the identity file itself shows the public key, so it isn't repeated.
    if (!out.isTerminal()) std::cerr << "Public key: " << recipient.text(0) << "\n";
    // The commit is tried only after a complete write, and a failure of either makes the exit
    // status 1.
    if (!out.write(text, error) || !out.commit(error)) return Fail(error);
    return 0;
}

// Nothing is written until all of the input has been parsed, so one bad identity means no output
// rather than a partial list.
int Convert(const std::string& input, Output& out) {
    SecretText text;
    std::string error;
    if (!ReadInput(input, kMaxIdentityFile, text, error)) return Fail(error);
    age::Identities identities;
    age::Recipients recipients;
    if (identities.add(text.text()) != EngineStatus::Ok ||
        recipients.addIdentities(identities) != EngineStatus::Ok) {
        return Fail("failed to parse the identity file " +
                    Quoted(input.empty() || input == "-" ? "standard input" : input) + ": " +
                    age::LastError());
    }
    std::string lines;
    // One line for each recipient, in the order of the set; three identities with a recipient each
    // give three lines.
    for (std::size_t i = 0; i < recipients.count(); ++i) lines += recipients.text(i) + "\n";
    if (!out.write(lines, error) || !out.commit(error)) return Fail(error);
    return 0;
}

int Run(std::span<const char* const> args) {
    ParsedFlags flags;
    if (auto answered = ParseToolFlags(kFlags, args, {kUsage, TAVRIN_VERSION}, flags)) {
        return *answered;
    }
    // The conflicts are checked before the output is created, so a refused command leaves no new
    // file behind.
    const bool convert = flags.enabled("y");
    if (convert && flags.enabled("pq")) {
        return Fail(
            "-pq makes a new key and -y reads existing ones: give one of them (-y takes "
            "post-quantum identities as they are)");
    }
    // One INPUT is allowed with -y and none without, so a lone key.txt is refused instead of being
    // silently ignored.
    if (flags.arguments.size() > (convert ? 1u : 0u)) {
        return Fail(convert
                        ? "too many arguments: give at most one INPUT file"
                        : "too many arguments: key generation reads no file (did you mean -y?)");
    }
    const bool withPassphrase = flags.enabled("p");
    if (convert && withPassphrase) {
        return Fail("-p/--passphrase can't be used with -y: -y reads an identity file as it is");
    }
    Output out;
    std::string error;
    // Comes before any key is made, passphrase asked or input read, so an OUTPUT that can't be
    // created ends the run early. Without -o, out stays as constructed and the text goes to
    // standard output.
    if (flags.has("o") && !out.create(flags.last("o"), error)) return Fail(error);
    // A missing INPUT is passed on as an empty name, which Convert calls standard input in its
    // messages.
    return convert
               ? Convert(flags.arguments.empty() ? "" : flags.arguments.front(), out)
               : Generate(out, flags.enabled("pq") ? "mlkem768x25519" : "X25519", withPassphrase);
}

}  // namespace
}  // namespace tavrin::cli

int main(int argc, char** argv) {
    // Has to succeed before any key is handled; otherwise the program ends with 1 without looking
    // at its arguments.
    if (!tavrin::cli::StartProcess()) return 1;
    // The program's name is skipped, and an argc of 0 gives an empty list instead of a huge size.
    return tavrin::cli::Run({argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)});
}
