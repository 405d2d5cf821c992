#include "console_runtime/settings_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "console_runtime/failure.h"
#include "console_runtime/private_files.h"
#include "console_runtime/settings_text.h"
#include "console_runtime/wipe.h"

namespace tavrin::console_runtime {

namespace {

constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    throw Failure(ErrorNumber::SettingsInvalid, "Finding the home folder: no home folder is set");
}

// An XDG base directory: the variable when it holds an absolute path (the XDG
// rules say to ignore relative ones), else the fallback under the home folder.
// Not QStandardPaths: Qt 6.4 takes a relative XDG_*_HOME as it is, and gives
// "//.config" when HOME is unset.
std::string XdgDirectory(const char* variable, const char* fallbackUnderHome) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') return v;
    return HomeDirectory() + fallbackUnderHome;
}

// ---- the values ----

bool AllDigits(std::string_view s, std::size_t length) {
    return s.size() == length && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<long> ParseInteger(std::string_view s) {
    if (s.empty() || s.size() > 12) return std::nullopt;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return s[0] == '-' ? -v : v;
}

void FillRandomDigits(std::string& s, std::size_t count) {
    RequireRandomGenerator();
    s.assign(count, '0');
    for (char& c : s) c = static_cast<char>('0' + randombytes_uniform(10));
}

std::int16_t RandomInt16() {
    RequireRandomGenerator();
    return static_cast<std::int16_t>(static_cast<std::int32_t>(randombytes_uniform(65536)) - 32768);
}

bool ParseInt16(std::string_view v, std::int16_t& out) {
    auto n = ParseInteger(v);
    if (!n || *n < -32768 || *n > 32767) return false;
    out = static_cast<std::int16_t>(*n);
    return true;
}

// What a file without the setting gets. The keys are never made up for a file
// that exists: its owner may hold files encrypted with the key meant to be there.
enum class WhenMissing { Refuse, Fill };

// How a value stands in the file. The keys and the numbers are their digits
// alone: a quote, an escape or a comment around them is refused, not read
// past. Only the folder may be quoted and escaped, as the program writes a
// folder with odd characters.
enum class Written { Plain, QuotedWhereNeeded };

// One setting: how to read it from its text, how to make a fresh one, and the
// rule named in a report (never the value itself).
struct Field {
    const char* key;
    const char* rule;
    WhenMissing whenMissing;
    Written written;
    std::function<bool(ProgramSettings&, std::string_view)> parse;
    std::function<void(ProgramSettings&)> fresh;
    std::function<void(const ProgramSettings&, std::string&)> append;
};

// The work factor's rule below is written out for the user.
static_assert(kMinScryptWorkFactor == 10 && kMaxScryptWorkFactor == 22,
              "update the ScryptWorkFactor rule text");

const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = {
        {"TextKey", "it must be exactly 8 decimal digits", WhenMissing::Refuse, Written::Plain,
         [](ProgramSettings& s, std::string_view v) {
             if (!AllDigits(v, 8)) return false;
             s.textKey.assign(v);
             return true;
         },
         [](ProgramSettings& s) { FillRandomDigits(s.textKey, 8); },
         [](const ProgramSettings& s, std::string& out) { out += s.textKey; }},
        {"BinaryKey", "it must be exactly 9 decimal digits", WhenMissing::Refuse, Written::Plain,
         [](ProgramSettings& s, std::string_view v) {
             if (!AllDigits(v, 9)) return false;
             s.binaryKey.assign(v);
             return true;
         },
         [](ProgramSettings& s) { FillRandomDigits(s.binaryKey, 9); },
         [](const ProgramSettings& s, std::string& out) { out += s.binaryKey; }},
        {"ScrambleFirst", "it must be a whole number from -32768 to 32767", WhenMissing::Fill,
         Written::Plain,
         [](ProgramSettings& s, std::string_view v) { return ParseInt16(v, s.scrambleFirst); },
         [](ProgramSettings& s) { s.scrambleFirst = RandomInt16(); },
         [](const ProgramSettings& s, std::string& out) {
             out += std::to_string(s.scrambleFirst);
         }},
        {"ScrambleSecond", "it must be a whole number from -32768 to 32767", WhenMissing::Fill,
         Written::Plain,
         [](ProgramSettings& s, std::string_view v) { return ParseInt16(v, s.scrambleSecond); },
         [](ProgramSettings& s) { s.scrambleSecond = RandomInt16(); },
         [](const ProgramSettings& s, std::string& out) {
             out += std::to_string(s.scrambleSecond);
         }},
        {"DriveCDirectory", "it must be an absolute folder path", WhenMissing::Fill,
         Written::QuotedWhereNeeded,
         [](ProgramSettings& s, std::string_view v) {
             if (v.empty() || v[0] != '/' || v.size() >= 4096) return false;
             for (char c : v)
                 if (static_cast<unsigned char>(c) < 0x20) return false;
             s.driveCDirectory = v;
             return true;
         },
         [](ProgramSettings& s) { s.driveCDirectory = DefaultDriveCDirectory(); },
         [](const ProgramSettings& s, std::string& out) {
             AppendEscapedValue(out, s.driveCDirectory);
         }},
        {"ScryptWorkFactor", "it must be a whole number from 10 to 22", WhenMissing::Fill,
         Written::Plain,
         [](ProgramSettings& s, std::string_view v) {
             auto n = ParseInteger(v);
             if (!n || *n < kMinScryptWorkFactor || *n > kMaxScryptWorkFactor) return false;
             s.scryptWorkFactor = static_cast<int>(*n);
             return true;
         },
         [](ProgramSettings& s) { s.scryptWorkFactor = kDefaultScryptWorkFactor; },
         [](const ProgramSettings& s, std::string& out) {
             out += std::to_string(s.scryptWorkFactor);
         }},
    };
    return fields;
}

void AppendEntry(std::string& out, const Field& f, const ProgramSettings& s) {
    out += f.key;
    out += '=';
    f.append(s, out);
    out += '\n';
}

// ---- the file ----

std::string SettingsPrefix(const std::string& file) {
    return "The settings file " + file;
}

[[noreturn]] void RefuseSettings(const std::string& file, const std::string& why) {
    throw Failure(ErrorNumber::SettingsInvalid, SettingsPrefix(file) + " " + why);
}

void CheckOwnerOnly(const std::string& file, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) RefuseSettings(file, "is not a regular file");
    if (st.st_uid != geteuid())
        throw Failure(
            ErrorNumber::SettingsInsecure,
            SettingsPrefix(file) + " belongs to another user; it holds keys and must be your own");
    if (st.st_mode & 077)
        throw Failure(ErrorNumber::SettingsInsecure,
                      SettingsPrefix(file) +
                          " can be read or changed by other users; it holds keys, so make it "
                          "private with: chmod 600 " +
                          file);
}

[[noreturn]] void RefuseOpen(const std::string& file, int fd) {
    struct stat st {};
    if (fd == -ELOOP && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw Failure(ErrorNumber::SettingsInsecure,
                      SettingsPrefix(file) +
                          " is a symbolic link where the file itself must be: the program "
                          "makes this file itself and never follows a link in its place");
    throw FailureFromErrno(fd, "Opening the settings file " + file, u"");
}

// Reads the whole file into `text` (which the caller wipes). False when there
// is no file. The buffer is sized once, so no copy of a key is left in memory
// the string gave back.
bool ReadExisting(const std::string& file, std::string& text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return false;
    if (fd < 0) RefuseOpen(file, -errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw FailureFromErrno(errno, "Opening the settings file " + file, u"");
    CheckOwnerOnly(file, st);
    text.assign(kMaxSettingsBytes + 1, '\0');
    std::size_t used = 0;
    while (used < text.size()) {
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FailureFromErrno(errno, "Reading the settings file " + file, u"");
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > kMaxSettingsBytes) RefuseSettings(file, "is too large");
    sodium_memzero(text.data() + used, text.size() - used);
    text.resize(used);
    return true;
}

void PlaceOrThrow(const std::string& file, const std::string& text, bool mustBeNew) {
    if (int r = PlaceCompleteFile(file, text, mustBeNew); r < 0)
        throw FailureFromErrno(
            r, (mustBeNew ? "Creating the settings file " : "Updating the settings file ") + file,
            u"");
}

ProgramSettings CreateFresh(const std::string& file) {
    ProgramSettings fresh;
    std::string text = "[General]\n";
    WipeOnExit<char> wipe(text);
    text.reserve(8192);
    for (const Field& f : Fields()) {
        f.fresh(fresh);
        AppendEntry(text, f, fresh);
    }
    PlaceOrThrow(file, text, true);
    return fresh;
}

// "TextKey, BinaryKey, ... and ScryptWorkFactor".
std::string SettingNames() {
    std::string names;
    const auto& fields = Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) names += i + 1 == fields.size() ? " and " : ", ";
        names += fields[i].key;
    }
    return names;
}

// Each entry must name one of our settings, once.
void CheckEntryNames(const std::string& file, const std::vector<SettingsEntry>& entries) {
    std::map<std::string_view, int> firstLine;
    for (const SettingsEntry& e : entries) {
        bool known = false;
        for (const Field& f : Fields()) known = known || e.key == f.key;
        const std::string line = ", line " + std::to_string(e.lineNumber) + ": ";
        if (!known)
            throw Failure(ErrorNumber::SettingsInvalid,
                          SettingsPrefix(file) + line +
                              "it names no setting of this program (the settings are " +
                              SettingNames() + ", written exactly so)");
        if (auto [it, fresh] = firstLine.emplace(e.key, e.lineNumber); !fresh)
            throw Failure(ErrorNumber::SettingsInvalid,
                          SettingsPrefix(file) + line + std::string(e.key) +
                              " is given a second time (first on line " +
                              std::to_string(it->second) + ")");
    }
}

const SettingsEntry* EntryFor(const std::vector<SettingsEntry>& entries, const Field& f) {
    for (const SettingsEntry& e : entries)
        if (e.key == f.key) return &e;
    return nullptr;
}

// Reads an existing file; values it lacks (never a key) get their default or a
// fresh value, and the file is rewritten with them added at its end.
ProgramSettings ReadAndFill(const std::string& file, const std::string& text) {
    if (text.empty()) RefuseSettings(file, "is empty; delete it to start with new keys");
    const std::vector<SettingsEntry> entries = ParseSettingsText(text, file);
    CheckEntryNames(file, entries);
    ProgramSettings settings;
    std::string added;
    WipeOnExit<char> wipeAdded(added);
    added.reserve(8192);
    std::string value;
    WipeOnExit<char> wipeValue(value);
    for (const Field& f : Fields()) {
        const SettingsEntry* entry = EntryFor(entries, f);
        if (!entry && f.whenMissing == WhenMissing::Refuse)
            RefuseSettings(file, std::string("has no ") + f.key +
                                     ". New keys are made only when there is no settings file, "
                                     "so that files encrypted with the key meant to be there "
                                     "stay readable: write the key back, or delete the file to "
                                     "start with new keys");
        if (!entry) {
            f.fresh(settings);
            AppendEntry(added, f, settings);
            continue;
        }
        const bool usable = f.written == Written::Plain
                                ? f.parse(settings, entry->rawValue)
                                : UnescapeValue(entry->rawValue, value) && f.parse(settings, value);
        if (!usable)
            throw Failure(ErrorNumber::SettingsInvalid,
                          SettingsPrefix(file) + ", line " + std::to_string(entry->lineNumber) +
                              ": an unusable " + f.key + ": " + f.rule);
    }
    if (!added.empty()) {
        std::string updated;
        WipeOnExit<char> wipeUpdated(updated);
        updated.reserve(text.size() + added.size() + 1);
        updated += text;
        if (updated.back() != '\n') updated += '\n';
        updated += added;
        PlaceOrThrow(file, updated, false);
    }
    return settings;
}

}  // namespace

ProgramSettings::~ProgramSettings() {
    WipeString(textKey);
    WipeString(binaryKey);
}

std::string DefaultSettingsFile() {
    return XdgDirectory("XDG_CONFIG_HOME", "/.config") + "/TavrinSDKTest/TavrinSDKTest.ini";
}

std::string DefaultDriveCDirectory() {
    return XdgDirectory("XDG_DATA_HOME", "/.local/share") + "/TavrinSDKTest/drive_c";
}

// Not QSettings: it takes the last of a key given twice and skips lines it
// cannot read, locks only while it writes (not across read, fill and write),
// leaves the file's mode to the umask and follows a link at the name.
ProgramSettings LoadOrCreateSettings(const std::string& settingsFile) {
    if (int r = MakePrivateDirectories(ParentOf(settingsFile)); r < 0)
        throw FailureFromErrno(r, "Creating the folder of the settings file " + settingsFile, u"");
    // Every start reads, and fills or creates, under one lock, so two starts at
    // once both end up with what is on disk.
    std::optional<ExclusiveLock> lock;
    if (int r = ExclusiveLock::Wait(settingsFile + ".lock", lock); r < 0)
        throw FailureFromErrno(r, "Locking the settings file " + settingsFile, u"");
    std::string text;
    WipeOnExit<char> wipeText(text);
    if (!ReadExisting(settingsFile, text)) return CreateFresh(settingsFile);
    return ReadAndFill(settingsFile, text);
}

}  // namespace tavrin::console_runtime
