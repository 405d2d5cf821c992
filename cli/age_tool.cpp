// tavrin-age: encrypts and decrypts age files with age's flags, meanings and
// exit statuses (0 done or help shown, 1 failed, 2 the command line was
// wrong), over the library's public C++ interface. A decryption to a named
// output writes the plaintext to a temporary file that takes the name only
// once the whole file is authenticated; an output that is not a file (a
// device, a FIFO, /dev/stdout) is written straight through.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/age_cxx.h>
#include <tavrin/kdf_limits.h>
#include "cli/age_keys_input.h"
#include "cli/authenticated_first.h"
#include "cli/batch_passphrase.h"
#include "cli/cli_files.h"
#include "cli/flag_parser.h"
#include "cli/passphrase_prompt.h"
#include "cli/plugin_terminal.h"
#include "cli/progress_line.h"
#include "cli/replay_source.h"
#include "cli/stream_target.h"
#include "ground/atomic_file.h"
#include "ground/folder.h"

namespace tavrin::cli {
namespace {

constexpr std::string_view kProgram = "tavrin-age";

constexpr std::string_view kUsage = R"(Usage:
    tavrin-age [--encrypt] (-r RECIPIENT | -R PATH)... [--armor] [-o OUTPUT] [INPUT]
    tavrin-age [--encrypt] --passphrase [--armor] [-o OUTPUT] [INPUT]
    tavrin-age --decrypt [-i PATH]... [--range START-END] [-o OUTPUT] [INPUT]
    tavrin-age --rekey -i PATH... (-r RECIPIENT | -R PATH)... [--armor] [-o OUTPUT] [INPUT]

Options:
    -e, --encrypt               Encrypt the input to the output. Default if omitted.
    -d, --decrypt               Decrypt the input to the output.
    -o, --output OUTPUT         Write the result to the file at path OUTPUT.
    -a, --armor                 Encrypt to the ASCII-armored (PEM) form.
    -p, --passphrase            Encrypt with a passphrase, asked on the terminal.
    -r, --recipient RECIPIENT   Encrypt to RECIPIENT ("age1..."). Can be repeated.
    -R, --recipients-file PATH  Encrypt to the recipients listed at PATH. Can be repeated.
    -i, --identity PATH         Use the identity file at PATH. Can be repeated.
    -j PLUGIN                   With -e or -d: use the plugin age-plugin-PLUGIN
                                without an identity file. Can be repeated.
    -j batchpass                With -e or -d: the passphrase from AGE_PASSPHRASE
                                or the descriptor AGE_PASSPHRASE_FD, for scripts.
    --progress                  Show how far a long run is on the terminal.
    --range START-END           With -d: only plaintext bytes START to END (both
                                counted; "START-" to the end) of a binary INPUT
                                file, reading only the chunks that hold them.
    --rekey                     Give the file other recipients: open its header
                                with -i, write it anew for -r/-R, and copy the
                                payload unchanged (nothing is re-encrypted). The
                                file key stays, so this revokes no one. OUTPUT
                                must not exist yet.
    --version                   Print the version.
    -h, --help                  Print this text.

INPUT defaults to standard input, and OUTPUT defaults to standard output;
"-" names them too. A named OUTPUT that exists is replaced, and only once
the whole result is written (and, when decrypting, authenticated): a failed
or interrupted run leaves it as it was. A new OUTPUT has mode 0600. An
OUTPUT that is not a file (/dev/null, a FIFO, /dev/stdout) is written
straight through, when decrypting a named INPUT only once it is all
authenticated.

Recipient files hold one "age1..." recipient per line; identity files hold
one or more "AGE-SECRET-KEY-1..." lines (tavrin-age-keygen or age-keygen
makes them). Empty lines and lines starting with "#" are skipped. With
--encrypt given, -i encrypts to the recipients of the identities too. An
identity file encrypted with a passphrase asks for it on the terminal.
A file encrypted with a passphrase asks for it on the terminal. Left empty
at -p's prompt, a passphrase is made up and shown on the terminal.

Plugin recipients ("age1NAME1...") and identities ("AGE-PLUGIN-NAME-1...")
run the program age-plugin-NAME, looked for in the absolute folders of PATH
only; what it asks (a PIN, a touch) is asked on the terminal.

Exit status: 0 done, 1 failed (the message says why), 2 wrong command line.

Example:
    $ tavrin-age-keygen -o key.txt
    Public key: age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p
    $ tar cz ~/data | tavrin-age -r age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p > data.tar.gz.age
    $ tavrin-age --decrypt -i key.txt -o data.tar.gz data.tar.gz.age
)";

const FlagSpec kFlags[] = {
    {{"e", "encrypt"}, false},
    {{"d", "decrypt"}, false},
    {{"o", "output"}, true},
    {{"a", "armor"}, false},
    {{"p", "passphrase"}, false},
    {{"r", "recipient"}, true},
    {{"R", "recipients-file"}, true},
    {{"i", "identity"}, true},
    {{"j"}, true},
    {{"range"}, true},
    {{"rekey"}, false},
    {{"progress"}, false},
    {{"version"}, false},
};

// Said when a key derivation needs more memory than the process can have.
constexpr std::string_view kMoreMemoryHint =
    "each work factor doubles the memory: run tavrin-age where more memory is free to it";

// A failure: what went wrong, then what to do about it, a line each, as age
// prints them.
int Fail(std::string_view message, std::initializer_list<std::string_view> hints = {}) {
    ProgressLine::EndAnyLine();
    std::fprintf(stderr, "%s: error: %.*s\n", kProgram.data(), static_cast<int>(message.size()),
                 message.data());
    for (const std::string_view hint : hints) {
        if (hint.empty()) continue;
        std::fprintf(stderr, "%s: hint: %.*s\n", kProgram.data(), static_cast<int>(hint.size()),
                     hint.data());
    }
    return 1;
}

int Fail(const PromptFailure& failure) {
    return Fail(failure.error, {failure.hint});
}

// The library's own sentence names the operation and the cause; `what`
// stands in when it has none.
int FailWithLibrary(std::string_view what, std::initializer_list<std::string_view> hints = {}) {
    const std::string sentence = age::LastError();
    return Fail(sentence.empty() ? std::string(what) : sentence, hints);
}

// Said when a named output was not written: it is as it was, or still absent.
std::string Untouched(const std::string& output) {
    return "nothing was written to " + Quoted(output);
}

struct Request {
    bool decrypt = false;
    bool armor = false;
    bool passphrase = false;
    bool encryptGiven = false;
    bool batchPassphrase = false;  // -j batchpass
    std::optional<ByteRange> range;
    bool rekey = false;
    bool progress = false;
    std::vector<std::string> plugins;  // -j NAME, any other plugin
    std::vector<std::string> recipients;
    std::vector<std::string> recipientFiles;
    std::vector<std::string> identityFiles;
    std::string input;          // "" for standard input
    std::string output;         // "" for standard output
    bool outputForced = false;  // "-o -": standard output, even a terminal
};

std::vector<std::string> ValuesOf(const ParsedFlags& flags, std::string_view name) {
    const auto it = flags.values.find(name);
    return it == flags.values.end() ? std::vector<std::string>{} : it->second;
}

// Flags that do not go together, as age refuses them: what is wrong, and
// what the user may have meant.
struct Refusal {
    std::string error;  // empty when the flags go together
    std::string hint;
};

// --rekey's flags: what opens the file, and whom the new one is for.
Refusal RekeyConflict(const Request& r) {
    if (r.decrypt || r.encryptGiven || r.passphrase || r.batchPassphrase || r.range) {
        return {"--rekey can't be used with -e, -d, -p, -j or --range",
                "--rekey reads a file with -i and writes it for -r/-R"};
    }
    if (r.identityFiles.empty() || (r.recipients.empty() && r.recipientFiles.empty())) {
        return {"--rekey needs -i for the file as it is and -r or -R for the new recipients", {}};
    }
    return {};
}

Refusal Conflict(const Request& r) {
    constexpr std::string_view kIdentityInstead =
        "did you mean to use -i/--identity to specify a private key?";
    if (r.rekey) return RekeyConflict(r);
    if (r.decrypt && r.encryptGiven) return {"-e/--encrypt can't be used with -d/--decrypt", {}};
    if (r.decrypt && r.armor) {
        return {"-a/--armor can't be used with -d/--decrypt",
                "note that armored files are detected automatically"};
    }
    if (r.decrypt && r.passphrase) {
        return {"-p/--passphrase can't be used with -d/--decrypt",
                "note that passphrase-protected files are detected automatically"};
    }
    if (r.decrypt && !r.recipients.empty()) {
        return {"-r/--recipient can't be used with -d/--decrypt", std::string(kIdentityInstead)};
    }
    if (r.decrypt && !r.recipientFiles.empty()) {
        return {"-R/--recipients-file can't be used with -d/--decrypt",
                std::string(kIdentityInstead)};
    }
    if (!r.decrypt && !r.encryptGiven && !r.identityFiles.empty()) {
        return {"-i/--identity can't be used in encryption mode unless -e/--encrypt is given",
                "did you forget to specify -d/--decrypt?"};
    }
    if (!r.decrypt && !r.encryptGiven && (r.batchPassphrase || !r.plugins.empty())) {
        return {"-j can't be used in encryption mode unless -e/--encrypt is given",
                "did you forget to specify -d/--decrypt?"};
    }
    if (r.batchPassphrase && (r.passphrase || !r.recipients.empty() || !r.recipientFiles.empty() ||
                              !r.identityFiles.empty())) {
        return {"-j batchpass can't be combined with -p, -r, -R or -i",
                "a passphrase is a file's only recipient, and -j batchpass supplies it"};
    }
    if (r.batchPassphrase && !r.plugins.empty()) {
        return {"-j batchpass can't be combined with another -j plugin",
                "a passphrase is a file's only recipient"};
    }
    if (r.passphrase && !r.plugins.empty()) {
        return {"-p/--passphrase can't be combined with -j",
                "a passphrase is a file's only recipient"};
    }
    if (r.passphrase && (!r.recipients.empty() || !r.recipientFiles.empty())) {
        return {"-p/--passphrase can't be combined with -r/--recipient or -R/--recipients-file",
                {}};
    }
    if (r.passphrase && !r.identityFiles.empty()) {
        return {"-p/--passphrase can't be combined with -i/--identity", {}};
    }
    if (r.range && !r.decrypt) return {"--range can only be used with -d/--decrypt", {}};
    if (r.range && r.input.empty()) {
        return {"--range needs a named INPUT file",
                "random access reads the file where it needs: a pipe cannot be read so"};
    }
    return {};
}

// Standard input read for more than one thing ("-R -" and the input, say):
// whichever read it first would leave nothing for the other, and the run
// would go on with an empty file. The uses, as the message lists them.
std::vector<std::string> StandardInputUses(const Request& r) {
    std::vector<std::string> uses;
    for (const std::string& path : r.recipientFiles) {
        if (path == "-") uses.push_back("-R -");
    }
    for (const std::string& path : r.identityFiles) {
        if (path == "-") uses.push_back("-i -");
    }
    if (r.input.empty()) uses.push_back("the INPUT");
    return uses;
}

Refusal StandardInputConflict(const Request& r) {
    const std::vector<std::string> uses = StandardInputUses(r);
    if (uses.size() < 2) return {};
    std::string list;
    for (std::size_t i = 0; i < uses.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == uses.size() ? " and " : ", ") + uses[i];
    }
    return {"standard input is used for multiple purposes (" + list + ")",
            "read at most one of them from standard input: name the others' files"};
}

// More than one INPUT: age's message, and where the flags go when the second
// looks like one.
int TooManyArguments(const std::vector<std::string>& arguments) {
    std::string quoted;
    for (const std::string& argument : arguments)
        quoted += (quoted.empty() ? "" : " ") + Quoted(argument);
    const bool flagAfterInput = arguments[1].size() > 1 && arguments[1][0] == '-';
    return Fail("too many INPUT arguments: " + quoted,
                {flagAfterInput ? "the input file must be specified after all flags"
                                : "only a single input file may be specified at a time"});
}

// A named input that is a regular file goes to the library's file
// operations, whose workers read it in parallel; a pipe or a device is
// streamed from its descriptor.
bool NamedRegularFile(const std::string& path, const InputFile& in) {
    struct stat st {};
    return !path.empty() && ::fstat(in.fd(), &st) == 0 && S_ISREG(st.st_mode);
}

// The passphrase of a new file: asked twice on the terminal (-p), or taken
// from the environment (-j batchpass). Nothing when it was added; else the
// exit status.
std::optional<int> AddNewPassphrase(const Request& r, age::Recipients& to) {
    BatchPassphrase batch;
    PromptFailure failure;
    if (r.batchPassphrase && !ReadBatchPassphrase(batch, failure)) return Fail(failure);
    const int factor = batch.workFactor == 0 ? kDefaultScryptWorkFactor : batch.workFactor;
    if (factor < kMinScryptWorkFactor || factor > kMaxScryptWorkFactor) {
        return Fail("AGE_PASSPHRASE_WORK_FACTOR " + std::to_string(factor) +
                        " is outside the work factors tavrin-age writes, " +
                        std::to_string(kMinScryptWorkFactor) + " to " +
                        std::to_string(kMaxScryptWorkFactor),
                    {"a lower factor is too easy to guess; a higher one needs more than 4 GiB "
                     "of memory to open"});
    }
    // A work factor this process cannot run is refused before the passphrase
    // is typed.
    if (age::CheckWorkFactor(factor) != EngineStatus::Ok) {
        return Fail("encrypting: " + age::LastError(), {kMoreMemoryHint});
    }
    SecretText asked;
    if (!r.batchPassphrase && !AskNewPassphrase(asked, failure)) return Fail(failure);
    const SecretText& passphrase = r.batchPassphrase ? batch.passphrase : asked;
    if (to.addPassphrase(passphrase.text(), factor) != EngineStatus::Ok) {
        return FailWithLibrary("the passphrase cannot be used");
    }
    return std::nullopt;
}

// A named output that is the input itself (standard input redirected from
// it, another name, a hard link) would be replaced by its own transform.
bool NotTheInput(const InputFile& in, const std::string& output, std::string& error) {
    if (output.empty() || !IsSameFile(in.fd(), output)) return true;
    error = "input and output are the same file: " + Quoted(output) + " (nothing was written)";
    return false;
}

// A whole encryption from a descriptor, telling `line` the bytes read.
EngineStatus EncryptStreamShowing(const age::Recipients& to, age::Format format,
                                  const InputFile& in, int out, ProgressLine& line) {
    if (!line.active()) return age::EncryptStream(to, format, in.fd(), out);
    ProgressLine::CountingReader reader{in.fd(), line, ProgressLine::InputSize(in.fd())};
    return static_cast<EngineStatus>(tavrin_age_encrypt(to.get(), static_cast<int>(format),
                                                        ProgressLine::CountingReader::Read, &reader,
                                                        tavrin_fd_write, &out));
}

// The plugins of -j without identity files: for a new file they are given
// the file key to wrap as they see fit, and they open the files they know.
// Nothing when they were added; else the exit status.
std::optional<int> AddPlugins(const Request& r, age::Recipients* to, age::Identities* ids) {
    for (const std::string& name : r.plugins) {
        age::Identities plugin;
        age::Identities& into = ids != nullptr ? *ids : plugin;
        if (into.addPlugin(name) != EngineStatus::Ok) {
            return Fail("-j " + Quoted(name) + " cannot be used: " + age::LastError());
        }
        if (to != nullptr && to->addIdentities(plugin) != EngineStatus::Ok) {
            return FailWithLibrary("the plugin " + Quoted(name) + " cannot be used");
        }
    }
    return std::nullopt;
}

int Encrypt(const Request& r) {
    age::Recipients to;
    std::string error;
    // The input is opened (and a folder refused) before a passphrase is asked
    // and before anything is written.
    InputFile in;
    if (!in.open(r.input, error)) return Fail(error);
    if (!NotTheInput(in, r.output, error)) return Fail(error);
    if (r.passphrase || r.batchPassphrase) {
        if (const auto failed = AddNewPassphrase(r, to)) return *failed;
    }
    TerminalPluginUi ui;
    if (to.setPluginUi(&ui) != EngineStatus::Ok) return FailWithLibrary("no plugins can run");
    if (!AddRecipients(to, r.recipients, r.recipientFiles, r.identityFiles, error)) {
        return Fail(error);
    }
    if (const auto failed = AddPlugins(r, &to, nullptr)) return *failed;
    if (to.count() == 0) {
        return Fail("missing recipients",
                    {"did you forget to specify -r/--recipient, -R/--recipients-file or "
                     "-p/--passphrase?"});
    }
    const age::Format format = r.armor ? age::Format::Armored : age::Format::Binary;
    ProgressLine line(r.progress);
    StreamTarget target;
    if (!r.output.empty() && target.open(r.output, error)) {
        if (!target.opened()) return Fail(error);
        if (EncryptStreamShowing(to, format, in, target.fd(), line) != EngineStatus::Ok) {
            return FailWithLibrary("encrypting into " + Quoted(r.output) + " failed");
        }
        return 0;
    }
    if (!r.output.empty()) {
        const EngineStatus s =
            NamedRegularFile(r.input, in)
                ? age::EncryptFile(to, format, r.input, r.output, line.fileOptions())
                : age::EncryptToFile(to, format, in.fd(), r.output, line.fileOptions());
        if (s != EngineStatus::Ok) {
            return FailWithLibrary("encrypting into " + Quoted(r.output) + " failed",
                                   {Untouched(r.output)});
        }
        return 0;
    }
    if (!r.armor && !r.outputForced && ::isatty(STDOUT_FILENO) == 1) {
        return Fail("refusing to write binary to the terminal",
                    {"did you mean to use -a/--armor?", "force it with \"-o -\""});
    }
    if (EncryptStreamShowing(to, format, in, STDOUT_FILENO, line) != EngineStatus::Ok) {
        return FailWithLibrary("encrypting failed");
    }
    return 0;
}

// What to tell a user whose decryption failed with this status.
std::string DecryptHint(EngineStatus status, bool passphraseFile) {
    switch (status) {
        case EngineStatus::NoIdentityMatched:
            // A passphrase file given identity files opens only without them.
            return passphraseFile
                       ? "the file is encrypted with a passphrase: leave out -i to be asked for it"
                       : "give with -i the identity file of one of the file's recipients";
        case EngineStatus::WrongPassphrase:
            return "check the passphrase and try again";
        case EngineStatus::PayloadAltered:
        case EngineStatus::Truncated:
        case EngineStatus::TrailingData:
        case EngineStatus::HeaderMac:
            return "the file is damaged or was altered: get a good copy of it";
        case EngineStatus::WorkFactorTooHigh:
            return "tavrin-age runs scrypt work factors up to " +
                   std::to_string(kMaxScryptWorkFactor) + " (" +
                   std::to_string(ScryptTableBytes(kMaxScryptWorkFactor) >> 30) +
                   " GiB of memory), and age refuses higher ones too; the limit "
                   "cannot be raised";
        case EngineStatus::KdfOverBudget:
            return std::string(kMoreMemoryHint);
        case EngineStatus::NotAgeFile:
            return "check that the input is the encrypted file: an age file starts with "
                   "\"age-encryption.org/v1\", or with \"-----BEGIN AGE ENCRYPTED FILE-----\" "
                   "when armored";
        case EngineStatus::HeaderTooLarge:
            return "the file was encrypted to more recipients than one header of 1 MiB holds; "
                   "tavrin-age reads and writes at most 10,699 X25519 recipients";
        case EngineStatus::ArmorInvalid:
            return "the armored text was changed or cut short: get a good copy of it";
        default:
            return {};
    }
}

// Into a target written straight through: from a named file, only once the
// whole file is authenticated; from a pipe, chunk by chunk as each is
// authenticated, as to standard output.
int DecryptStraightThrough(const Request& r, const age::Identities& ids, const InputFile& in,
                           ReplaySource& source, int out, bool needsPassphrase) {
    const bool fromFile = NamedRegularFile(r.input, in);
    const EngineStatus status =
        fromFile ? DecryptAuthenticatedFirst(ids, in.fd(), out) : source.decryptTo(ids, out);
    if (status == EngineStatus::Ok) return 0;
    return FailWithLibrary("decrypting failed", {DecryptHint(status, needsPassphrase),
                                                 fromFile ? Untouched(r.output) : std::string()});
}

// --range's failure: the range or form refused, or the library's sentence.
int RangeFailure(const Request& r, EngineStatus status, const std::string& error) {
    const std::string untouched = r.output.empty() ? "" : Untouched(r.output);
    if (!error.empty()) return Fail("decrypting: " + error, {untouched});
    return FailWithLibrary("decrypting failed", {DecryptHint(status, false), untouched});
}

// --range into a named regular file: a temporary file beside it takes its
// name once the range is written, as a whole decryption's does.
int DecryptRangeToFile(const Request& r, const age::Identities& ids, const InputFile& in) {
    const std::filesystem::path target(r.output);
    std::optional<ground::Folder> folder;
    try {
        folder.emplace(target.has_parent_path() ? target.parent_path().string() : ".");
    } catch (const std::system_error& e) {
        return Fail("failed to open the folder of " + Quoted(r.output) + ": " + e.code().message());
    }
    ground::AtomicFileWriter writer(*folder, target.filename().string());
    if (const int e = writer.open(); e < 0) {
        return Fail("failed to open output file " + Quoted(r.output) + ": " + std::strerror(-e),
                    {Untouched(r.output)});
    }
    std::string error;
    const EngineStatus s =
        DecryptRangeAuthenticatedFirst(ids, in.fd(), *r.range, writer.fd(), error);
    if (s != EngineStatus::Ok) return RangeFailure(r, s, error);
    if (const int e = writer.commit(); e < 0) {
        return Fail("failed to write output file " + Quoted(r.output) + ": " + std::strerror(-e),
                    {Untouched(r.output)});
    }
    return 0;
}

// --range: to standard output, a target written straight through, or a file.
int DecryptRange(const Request& r, const age::Identities& ids, const InputFile& in) {
    if (!NamedRegularFile(r.input, in)) {
        return Fail("--range needs a regular INPUT file: " + Quoted(r.input) + " is not one");
    }
    std::string error;
    StreamTarget target;
    const bool straight = !r.output.empty() && target.open(r.output, error);
    if (straight && !target.opened()) return Fail(error);
    if (!straight && !r.output.empty()) return DecryptRangeToFile(r, ids, in);
    const int out = straight ? target.fd() : STDOUT_FILENO;
    const EngineStatus s = DecryptRangeAuthenticatedFirst(ids, in.fd(), *r.range, out, error);
    return s == EngineStatus::Ok ? 0 : RangeFailure(r, s, error);
}

// The passphrase of a file opened without identities: asked on the terminal,
// or taken from the environment with -j batchpass. A work factor that could
// not run is refused before. Nothing when it was added; else the exit status.
std::optional<int> AddFilePassphrase(const Request& r, const ReplaySource& source,
                                     bool needsPassphrase, age::Identities& ids) {
    const std::string untouched = r.output.empty() ? "" : Untouched(r.output);
    if (!needsPassphrase) {
        if (r.batchPassphrase) {
            return Fail("the file is not passphrase-encrypted",
                        {"-j batchpass opens files encrypted with a passphrase alone; give the "
                         "identity file with -i"});
        }
        return Fail("no identity given, and the file is not encrypted with a passphrase",
                    {"give the identity file with -i"});
    }
    BatchPassphrase batch;
    PromptFailure failure;
    if (r.batchPassphrase && !ReadBatchPassphrase(batch, failure)) return Fail(failure);
    const int highest = batch.maxWorkFactor == 0
                            ? kMaxScryptWorkFactor
                            : std::min(batch.maxWorkFactor, kMaxScryptWorkFactor);
    const int factor = source.scryptWorkFactor();
    const std::string shown = factor < ReplaySource::kFactorCap
                                  ? std::to_string(factor)
                                  : "of " + std::to_string(factor) + " or more";
    if (factor > highest && highest < kMaxScryptWorkFactor) {
        return Fail("decrypting: the file's scrypt work factor " + shown +
                        " is above AGE_PASSPHRASE_MAX_WORK_FACTOR, " + std::to_string(highest),
                    {"raise AGE_PASSPHRASE_MAX_WORK_FACTOR to open it", untouched});
    }
    if (factor > highest) {
        return Fail("decrypting: the file's scrypt work factor " + shown +
                        " is above the highest accepted, " + std::to_string(highest),
                    {DecryptHint(EngineStatus::WorkFactorTooHigh, true), untouched});
    }
    if (factor > 0 && age::CheckWorkFactor(factor) != EngineStatus::Ok) {
        // Nor one whose memory this process cannot have.
        return Fail("decrypting: " + age::LastError(),
                    {DecryptHint(EngineStatus::KdfOverBudget, true), untouched});
    }
    SecretText asked;
    if (!r.batchPassphrase && !AskPassphrase(asked, failure)) return Fail(failure);
    const SecretText& passphrase = r.batchPassphrase ? batch.passphrase : asked;
    if (ids.addPassphrase(passphrase.text()) != EngineStatus::Ok ||
        ids.setMaxWorkFactor(highest) != EngineStatus::Ok) {
        return FailWithLibrary("the passphrase cannot be used");
    }
    return std::nullopt;
}

int Decrypt(const Request& r) {
    age::Identities ids;
    std::string error;
    TerminalPluginUi ui;
    if (ids.setPluginUi(&ui) != EngineStatus::Ok) return FailWithLibrary("no plugins can run");
    if (!AddIdentities(ids, r.identityFiles, error)) return Fail(error);
    if (const auto failed = AddPlugins(r, nullptr, &ids)) return *failed;
    InputFile in;
    if (!in.open(r.input, error)) return Fail(error);
    if (!NotTheInput(in, r.output, error)) return Fail(error);
    ReplaySource source(in.fd());
    // Whether the file asks for a passphrase shows in its header, read once
    // and then read again for real; without identities it is asked.
    bool needsPassphrase = false;
    if (!source.headerNeedsPassphrase(needsPassphrase, error)) return Fail(error);
    if (r.identityFiles.empty() && r.plugins.empty()) {
        if (const auto failed = AddFilePassphrase(r, source, needsPassphrase, ids)) return *failed;
    }
    if (r.range) return DecryptRange(r, ids, in);
    StreamTarget target;
    if (!r.output.empty() && target.open(r.output, error)) {
        if (!target.opened()) return Fail(error);
        return DecryptStraightThrough(r, ids, in, source, target.fd(), needsPassphrase);
    }
    ProgressLine line(r.progress);
    if (line.active()) source.tellProgress(line, ProgressLine::InputSize(in.fd()));
    const EngineStatus status = r.output.empty() ? source.decryptTo(ids, STDOUT_FILENO)
                                : NamedRegularFile(r.input, in)
                                    ? age::DecryptFile(ids, r.input, r.output, line.fileOptions())
                                    : source.decryptToFile(ids, r.output);
    if (status == EngineStatus::Ok) return 0;
    return FailWithLibrary("decrypting failed", {DecryptHint(status, needsPassphrase),
                                                 r.output.empty() ? "" : Untouched(r.output)});
}

// The file's header made anew for other recipients, its payload copied.
int Rekey(const Request& r) {
    age::Identities ids;
    age::Recipients to;
    std::string error;
    if (!AddIdentities(ids, r.identityFiles, error)) return Fail(error);
    if (!AddRecipients(to, r.recipients, r.recipientFiles, {}, error)) return Fail(error);
    InputFile in;
    if (!in.open(r.input, error)) return Fail(error);
    Output out;
    if (!r.output.empty() && !out.create(r.output, error)) return Fail(error);
    if (r.output.empty() && !r.armor && !r.outputForced && out.isTerminal()) {
        return Fail("refusing to write binary to the terminal",
                    {"did you mean to use -a/--armor?", "force it with \"-o -\""});
    }
    const auto format = r.armor ? age::Format::Armored : age::Format::Binary;
    if (age::RekeyStream(ids, to, format, in.fd(), out.fd()) != EngineStatus::Ok) {
        return FailWithLibrary("rekeying failed", {r.output.empty() ? "" : Untouched(r.output)});
    }
    if (!out.commit(error)) return Fail(error);
    return 0;
}

int Run(std::span<const char* const> args) {
    ParsedFlags flags;
    if (auto answered = ParseToolFlags(kFlags, args, {kUsage, TAVRIN_VERSION}, flags)) {
        return *answered;
    }
    Request r;
    for (const std::string& plugin : ValuesOf(flags, "j")) {
        if (plugin == kBatchPassphrasePlugin) {
            r.batchPassphrase = true;
        } else {
            r.plugins.push_back(plugin);
        }
    }
    r.decrypt = flags.enabled("d");
    r.encryptGiven = flags.enabled("e");
    r.armor = flags.enabled("a");
    r.passphrase = flags.enabled("p");
    r.recipients = ValuesOf(flags, "r");
    r.recipientFiles = ValuesOf(flags, "R");
    r.identityFiles = ValuesOf(flags, "i");
    r.output = flags.last("o");
    r.progress = flags.enabled("progress");
    r.rekey = flags.enabled("rekey");
    if (flags.has("o") && r.output.empty()) {
        return Fail("failed to open output file \"\": an empty name names no file",
                    {"name the output file, or give \"-o -\" for standard output"});
    }
    if (flags.has("range")) {
        ByteRange range;
        if (!ParseRange(flags.last("range"), range)) {
            return Fail("--range takes START-END or START-, in bytes of the plaintext (\"" +
                            flags.last("range") + "\" is neither)",
                        {"both ends are counted: --range 0-99 gives the first 100 bytes"});
        }
        r.range = range;
    }
    if (r.output == "-") {
        r.output.clear();
        r.outputForced = true;
    }
    if (flags.arguments.size() > 1) return TooManyArguments(flags.arguments);
    if (!flags.arguments.empty() && flags.arguments[0] != "-") r.input = flags.arguments[0];
    for (const Refusal& refusal : {Conflict(r), StandardInputConflict(r)}) {
        if (!refusal.error.empty()) return Fail(refusal.error, {refusal.hint});
    }
    // The payload moves through standard input and output when they are pipes.
    WidenPipe(STDIN_FILENO);
    WidenPipe(STDOUT_FILENO);
    if (r.rekey) return Rekey(r);
    return r.decrypt ? Decrypt(r) : Encrypt(r);
}

}  // namespace
}  // namespace tavrin::cli

int main(int argc, char** argv) {
    if (!tavrin::cli::StartProcess()) return 1;
    return tavrin::cli::Run({argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)});
}
