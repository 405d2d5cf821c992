/*
 * Turns the settings file into a ProgramSettings value, making the file or its absent keys on the
 * way. LoadOrCreateSettings drives everything: it makes the folder, opens the file, checks type,
 * owner and mode on the open descriptor, and only then reads and parses the text. The table from
 * Fields() ties each key to its parser, generator and writer, so loading, creating and rewriting
 * all walk the same list in the same order. Low-level steps report a negative errno value, which
 * becomes a Failure at the point where the file's name is known.
 */
#include "settings_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "atomic_file.h"
#include "drive_c.h"
#include "failure.h"
#include "file_io.h"

namespace tavrin::platform {

namespace {

constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
constexpr std::string_view kGeneral = "General";

std::string HomeDirectory() {
    // An empty HOME counts as unset, and the password database entry of the effective user is
    // asked instead.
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
std::string XdgDirectory(const char* variable, const char* fallbackUnderHome) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') return v;
    return HomeDirectory() + fallbackUnderHome;
}

// Works on the text alone: "/a/b.ini" gives "/a", "/b.ini" gives "/", and a bare "b.ini" gives
// ".", so the result can always be opened as a folder name.
std::string ParentOf(const std::string& file) {
    auto slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

std::string BaseName(const std::string& file) {
    auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Creates each missing folder from the top down, since mkdir makes one level at a time. For "/a/b"
// it tries "/a" at pos 2 and "/a/b" at pos 4. Returns 0 or a negative errno value.
int MakeDirectories(const std::string& path) {
    // Starting at 1 steps over a leading slash and keeps prefix from being empty, which
    // prefix.back() relies on.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string prefix = path.substr(0, pos);
        // A doubled or trailing slash would only name the folder already handled.
        if (prefix.back() == '/') continue;
        // EEXIST is the normal case for the upper folders, and also covers another process making
        // the same folder at the same moment.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
    }
    return 0;
}

// ---- INI text, as Qt's QSettings IniFormat reads and writes it ----

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Lines are split at '\n' alone, so a file with CR LF line ends still carries the '\r' here.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Takes one UTF-16 code unit, so c must fit 16 bits. The callers keep to that: four hex digits
// reach at most 0xFFFF, three octal digits at most 0777.
void AppendUtf8(std::string& out, char32_t c) {
    std::u16string one(1, static_cast<char16_t>(c));
    out += ToUtf8(one);
}

// The two strings run in parallel: the letter at index k stands for the character at index k of
// kEscapeValues, so any change must be made to both.
constexpr std::string_view kEscapeLetters = "abfnrtv";
constexpr std::string_view kEscapeValues = "\a\b\f\n\r\t\v";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One value; nothing when it is not a plain string (a list, or a typed value
// such as @ByteArray(...)).
std::optional<std::string> UnescapeValue(std::string_view raw) {
    std::string out;
    bool quoted = false;
    // Lets trailing blanks be dropped without losing quoted ones: a b followed by two blanks is
    // cut back to 3 characters, while "a " in quotes keeps its blank because the closing quote
    // moves keep to 2.
    std::size_t keep = 0;  // out's length up to its last quoted or non-blank char
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            keep = out.size();
            continue;
        }
        // Blanks before the semicolon go too, because keep still marks the last real character: a
        // ; note gives a.
        if (!quoted && c == ';') break;                // the rest is a comment
        if (!quoted && c == ',') return std::nullopt;  // a list of strings
        if (!quoted && (c == ' ' || c == '\t')) {
            // Blanks outside quotes count only between other characters.
            if (!out.empty()) out += c;
            continue;
        }
        std::string piece;
        // A backslash that ends the text has nothing to escape and stands for itself.
        if (c != '\\' || i + 1 >= raw.size()) {
            piece += c;
        } else {
            char e = raw[++i];
            if (auto k = kEscapeLetters.find(e); k != std::string_view::npos) {
                piece += kEscapeValues[k];
            } else if (e == 'x') {  // \xHHHH: one UTF-16 code unit
                char32_t v = 0;
                std::size_t j = i + 1;
                for (; j < raw.size() && j < i + 5 && HexDigit(raw[j]) >= 0; ++j)
                    v = v * 16 + static_cast<char32_t>(HexDigit(raw[j]));
                // Leaves i on the last digit used, because the outer loop steps on by one. With
                // \xe9 the loop reads two digits and appends the two UTF-8 bytes of U+00E9.
                i = j - 1;
                AppendUtf8(piece, v);
            } else if (e >= '0' && e <= '7') {  // \ooo
                char32_t v = 0;
                std::size_t j = i;
                // Here e itself is the first digit, so counting starts at i and stops after three:
                // \101 gives 65, the letter A.
                for (; j < raw.size() && j < i + 3 && raw[j] >= '0' && raw[j] <= '7'; ++j)
                    v = v * 8 + static_cast<char32_t>(raw[j] - '0');
                i = j - 1;
                AppendUtf8(piece, v);
            } else {
                piece += e;  // \\ \" \' \? and anything else stand for themselves
            }
        }
        out += piece;
        keep = out.size();
    }
    // An opening quote without its partner makes the whole value unusable.
    if (quoted) return std::nullopt;
    out.resize(keep);
    // A single leading @ marks a typed value, and a doubled one stands for a literal @: @@x gives
    // @x, while @x is refused. EscapeValue does the doubling.
    if (!out.empty() && out[0] == '@') {
        if (out.size() > 1 && out[1] == '@') return out.substr(1);
        return std::nullopt;
    }
    return out;
}

std::string EscapeValue(const std::string& value) {
    std::string body;
    // Without quotes, Trim and UnescapeValue would drop blanks at either end when the file is read
    // back.
    bool needQuotes = value.empty() ? false : (value.front() == ' ' || value.back() == ' ');
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            body += '\\';
            body += c;
        } else if (u < 0x20) {
            static const char* hex = "0123456789abcdef";
            body += "\\x";
            body += hex[u >> 4];
            body += hex[u & 15];
        } else {
            // Read back without quotes, a semicolon would cut the value short as a comment and a
            // comma would turn it into a list. So /a;b is written as "/a;b".
            if (c == ';' || c == ',' || c == '=') needQuotes = true;
            body += c;
        }
    }
    if (!body.empty() && body[0] == '@') body.insert(0, 1, '@');
    return needQuotes ? "\"" + body + "\"" : body;
}

struct IniFile {
    // [General] keys in file order, values still in their written form.
    std::vector<std::pair<std::string, std::string>> general;
    // Every other section's lines, kept as they were.
    std::vector<std::string> otherLines;

    // The first entry wins when a key occurs twice. Null means the key is absent, which differs
    // from a key with an empty value. The pointer holds only while general is unchanged.
    const std::string* rawValue(std::string_view key) const {
        for (const auto& [k, v] : general)
            if (k == key) return &v;
        return nullptr;
    }
};

IniFile ParseIni(std::string_view text) {
    IniFile ini;
    bool inGeneral = true;  // keys before any section belong to [General]
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view rawLine = text.substr(0, nl);
        // The last line may lack a newline; text then becomes empty and ends the loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        std::string_view line = Trim(rawLine);
        if (!line.empty() && line.front() == '[') {
            auto close = line.find(']');
            // A header without its closing bracket gets an empty name, so it and the lines below
            // it are kept as another section.
            std::string_view name = line.substr(1, close == std::string_view::npos ? 0 : close - 1);
            inGeneral = name == kGeneral;
            // The header line is stored with the section's other lines, so FormatIni can put the
            // section back by writing them in order.
            if (!inGeneral) ini.otherLines.emplace_back(Trim(rawLine));
            continue;
        }
        if (!inGeneral) {
            ini.otherLines.emplace_back(Trim(rawLine));
            continue;
        }
        // Comments and blank lines in [General] are not stored, so a rewrite leaves them out.
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // Splitting at the first equals sign leaves later ones in the value: a=b=c gives key a and
        // value b=c. Both parts are copied, so the result doesn't depend on the caller's text.
        ini.general.emplace_back(std::string(Trim(line.substr(0, eq))),
                                 std::string(Trim(line.substr(eq + 1))));
    }
    return ini;
}

// ---- the values ----

bool AllDigits(const std::string& s, std::size_t length) {
    if (s.size() != length) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<long> ParseInteger(const std::string& s) {
    // The length limit comes before the arithmetic: 12 characters stay below 10^12, which a 64-bit
    // long holds without overflow.
    if (s.empty() || s.size() > 12) return std::nullopt;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // A sign with no digits after it is not a number.
    if (i == s.size()) return std::nullopt;
    long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return s[0] == '-' ? -v : v;
}

void EnsureSodium() {
    // sodium_init may be called repeatedly and returns 1 when it has already run, so only a
    // negative result is a failure.
    if (sodium_init() < 0)
        throw Failure(ErrorNumber::DeviceIoError, "Starting the random generator: it failed");
}

std::string RandomDigits(std::size_t count) {
    EnsureSodium();
    std::string s(count, '0');
    // randombytes_uniform gives each digit the same chance, which taking a random byte modulo 10
    // would not. Leading zeros are kept because the key stays text.
    for (char& c : s) c = static_cast<char>('0' + randombytes_uniform(10));
    return s;
}

std::int16_t RandomInt16() {
    EnsureSodium();
    // The draw runs from 0 to 65535, and subtracting 32768 moves it to -32768 to 32767, the full
    // range of the type.
    return static_cast<std::int16_t>(static_cast<std::int32_t>(randombytes_uniform(65536)) - 32768);
}

// One setting: how to read it from its text, how to make a fresh one, and the
// rule named in a report (never the value itself).
struct Field {
    const char* key;
    // Ends the refusal message after a colon, so it has to read as a clause of its own.
    const char* rule;
    // Returns false, with the settings untouched, when the text breaks the rule; the text has
    // already been unescaped.
    std::function<bool(ProgramSettings&, const std::string&)> parse;
    std::function<void(ProgramSettings&)> fresh;
    // Must give text that parse accepts again, since FormatIni writes it and the next start reads
    // it.
    std::function<std::string(const ProgramSettings&)> text;
};

// The work factor's rule below is written out for the user.
static_assert(kMinScryptWorkFactor == 10 && kMaxScryptWorkFactor == 22,
              "update the ScryptWorkFactor rule text");

const std::vector<Field>& Fields() {
    // The order here is the order of the keys in a written file and the order in which they are
    // checked, so the first unusable one is the one reported.
    static const std::vector<Field> fields = {
        {"TextKey", "it must be exactly 8 decimal digits",
         [](ProgramSettings& s, const std::string& v) {
             if (!AllDigits(v, 8)) return false;
             s.textKey = v;
             return true;
         },
         [](ProgramSettings& s) { s.textKey = RandomDigits(8); },
         [](const ProgramSettings& s) { return s.textKey; }},
        {"BinaryKey", "it must be exactly 9 decimal digits",
         [](ProgramSettings& s, const std::string& v) {
             if (!AllDigits(v, 9)) return false;
             s.binaryKey = v;
             return true;
         },
         [](ProgramSettings& s) { s.binaryKey = RandomDigits(9); },
         [](const ProgramSettings& s) { return s.binaryKey; }},
        {"ScrambleFirst", "it must be a whole number from -32768 to 32767",
         [](ProgramSettings& s, const std::string& v) {
             auto n = ParseInteger(v);
             // The range test has to precede the cast: 40000 would otherwise be narrowed to -25536
             // and accepted.
             if (!n || *n < -32768 || *n > 32767) return false;
             s.scrambleFirst = static_cast<std::int16_t>(*n);
             return true;
         },
         [](ProgramSettings& s) { s.scrambleFirst = RandomInt16(); },
         [](const ProgramSettings& s) { return std::to_string(s.scrambleFirst); }},
        {"ScrambleSecond", "it must be a whole number from -32768 to 32767",
         [](ProgramSettings& s, const std::string& v) {
             auto n = ParseInteger(v);
             if (!n || *n < -32768 || *n > 32767) return false;
             s.scrambleSecond = static_cast<std::int16_t>(*n);
             return true;
         },
         [](ProgramSettings& s) { s.scrambleSecond = RandomInt16(); },
         [](const ProgramSettings& s) { return std::to_string(s.scrambleSecond); }},
        {"DriveCDirectory", "it must be an absolute folder path",
         [](ProgramSettings& s, const std::string& v) {
             if (v.empty() || v[0] != '/' || v.size() >= 4096) return false;
             // The cast to unsigned matters where char is signed: the bytes of non-ASCII UTF-8
             // characters would otherwise be negative and be refused as control characters.
             for (char c : v)
                 if (static_cast<unsigned char>(c) < 0x20) return false;
             s.driveCDirectory = v;
             return true;
         },
         [](ProgramSettings& s) { s.driveCDirectory = DefaultDriveCDirectory(); },
         [](const ProgramSettings& s) { return s.driveCDirectory; }},
        {"ScryptWorkFactor", "it must be a whole number from 10 to 22",
         [](ProgramSettings& s, const std::string& v) {
             auto n = ParseInteger(v);
             if (!n || *n < kMinScryptWorkFactor || *n > kMaxScryptWorkFactor) return false;
             s.scryptWorkFactor = static_cast<int>(*n);
             return true;
         },
         [](ProgramSettings& s) { s.scryptWorkFactor = kDefaultScryptWorkFactor; },
         [](const ProgramSettings& s) { return std::to_string(s.scryptWorkFactor); }},
    };
    return fields;
}

bool IsOurKey(const std::string& key) {
    for (const Field& f : Fields())
        if (key == f.key) return true;
    return false;
}

// Our keys first, then whatever else [General] held, then the other sections.
std::string FormatIni(const ProgramSettings& s, const IniFile& keep) {
    std::string out = "[General]\n";
    for (const Field& f : Fields()) out += std::string(f.key) + "=" + EscapeValue(f.text(s)) + "\n";
    // Our keys were just written from s, so old copies are skipped. Other values go out in the raw
    // form they were read in, since escaping them again would change them.
    for (const auto& [k, v] : keep.general)
        if (!IsOurKey(k)) out += k + "=" + v + "\n";
    if (!keep.otherLines.empty()) {
        out += "\n";
        for (const auto& line : keep.otherLines) out += line + "\n";
    }
    return out;
}

// Creates the file with O_EXCL so that two starts never both write it.
// Returns false when it already exists.
bool CreateSettingsFile(const std::string& file, const std::string& text) {
    const std::string what = "Creating the settings file " + file;
    int fd = io::OpenAt(AT_FDCWD, file.c_str(),
                        O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Not an error: another start got there first, and the caller goes on to read that file.
    if (fd == -EEXIST) return false;
    if (fd < 0) throw FailureFromErrno(fd, what, u"");
    io::Fd owner(fd);
    int r = io::WriteAll(fd, text.data(), text.size());
    // Each step runs only if the one before succeeded, so r holds the first error. Closing is
    // checked too, because it can report a failed write.
    if (r == 0) r = io::Fsync(fd);
    if (r == 0) r = owner.close();
    if (r == 0) {
        // Syncing the file does not by itself make its name in the folder durable; the folder
        // needs its own sync.
        int dfd =
            io::OpenAt(AT_FDCWD, ParentOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (dfd >= 0) {
            io::Fd dir(dfd);
            r = io::Fsync(dfd);
        } else {
            r = dfd;
        }
    }
    if (r < 0) {
        // The file is removed after a failure, or the next start would find it and take incomplete
        // text for the user's settings.
        owner.reset();
        io::UnlinkAt(AT_FDCWD, file.c_str(), 0);
        throw FailureFromErrno(r, what, u"");
    }
    return true;
}

void RewriteSettingsFile(const std::string& file, const std::string& text) {
    const std::string what = "Updating the settings file " + file;
    // Optional lets the folder be opened inside the try block and still live for the writer below.
    std::optional<DriveC> dir;
    try {
        dir.emplace(ParentOf(file));
    } catch (const Failure& f) {
        // Keeps the error number but replaces the description with one that names the settings
        // file.
        throw Failure(f.number(), what + ": cannot open its folder");
    }
    AtomicFileWriter writer(*dir, BaseName(file));
    int r = writer.open();
    if (r == 0) r = writer.write(text.data(), text.size());
    if (r == 0) r = writer.commit();
    if (r < 0) throw FailureFromErrno(r, what, u"");
}

std::string ReadSettingsFile(const std::string& file, int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        std::int64_t n = io::Read(fd, buffer, sizeof buffer);
        if (n < 0)
            throw FailureFromErrno(static_cast<int>(n), "Reading the settings file " + file, u"");
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each chunk, so an oversized file is given up at most one buffer past the
        // limit. Exactly 64 KiB is still accepted.
        if (text.size() > kMaxSettingsBytes)
            throw Failure(ErrorNumber::SettingsInvalid,
                          "Reading the settings file " + file + ": the file is too large");
    }
}

void CheckOwnerOnly(const std::string& file, const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        throw Failure(ErrorNumber::SettingsInvalid,
                      "Reading the settings file " + file + ": it is not a regular file");
    if (st.st_uid != geteuid())
        throw Failure(ErrorNumber::SettingsInsecure,
                      "The settings file " + file +
                          " belongs to another user; it holds keys and must be your own");
    // Tests the group and other bits alone: 0600 leaves 0 and passes, 0640 leaves 040 and is
    // refused.
    if (st.st_mode & 077)
        throw Failure(ErrorNumber::SettingsInsecure,
                      "The settings file " + file +
                          " can be read or changed by other users; it holds keys, so make it "
                          "private with: chmod 600 " +
                          file);
}

}  // namespace

std::string DefaultSettingsFile() {
    return XdgDirectory("XDG_CONFIG_HOME", "/.config") + "/TavrinSDKTest/TavrinSDKTest.ini";
}

std::string DefaultDriveCDirectory() {
    return XdgDirectory("XDG_DATA_HOME", "/.local/share") + "/TavrinSDKTest/drive_c";
}

ProgramSettings LoadOrCreateSettings(const std::string& settingsFile) {
    if (int r = MakeDirectories(ParentOf(settingsFile)); r < 0)
        throw FailureFromErrno(r, "Creating the folder of the settings file " + settingsFile, u"");

    // The second pass is for a start that found no file but lost the race to create it. The error
    // below the loop needs that to happen twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and
        // CheckOwnerOnly then refuses it as not a regular file.
        int fd = io::OpenAt(AT_FDCWD, settingsFile.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
        if (fd == -ENOENT) {
            ProgramSettings fresh;
            for (const Field& f : Fields()) f.fresh(fresh);
            if (CreateSettingsFile(settingsFile, FormatIni(fresh, IniFile{}))) return fresh;
            continue;  // another start created it first: read that one
        }
        if (fd < 0) throw FailureFromErrno(fd, "Opening the settings file " + settingsFile, u"");
        io::Fd owner(fd);
        struct stat st {};
        // Asks about the open descriptor rather than the path, so the file checked is the file
        // read, even if the name is moved to another one meanwhile.
        if (int r = io::FStat(fd, &st); r < 0)
            throw FailureFromErrno(r, "Opening the settings file " + settingsFile, u"");
        CheckOwnerOnly(settingsFile, st);

        IniFile ini = ParseIni(ReadSettingsFile(settingsFile, fd));
        owner.reset();

        ProgramSettings settings;
        bool filled = false;
        for (const Field& f : Fields()) {
            const std::string* raw = ini.rawValue(f.key);
            // Only an absent key gets a fresh value. A key written with nothing after the equals
            // sign is present and goes through parse.
            if (!raw) {
                f.fresh(settings);
                filled = true;
                continue;
            }
            auto value = UnescapeValue(*raw);
            if (!value || !f.parse(settings, *value)) {
                throw Failure(ErrorNumber::SettingsInvalid, "The settings file " + settingsFile +
                                                                " holds an unusable " + f.key +
                                                                ": " + f.rule);
            }
        }
        // Waits until every field has passed, so a file with one missing and one unusable key is
        // refused without being changed.
        if (filled) RewriteSettingsFile(settingsFile, FormatIni(settings, ini));
        return settings;
    }
    throw Failure(ErrorNumber::SettingsInvalid,
                  "Opening the settings file " + settingsFile + ": it keeps changing");
}

}  // namespace tavrin::platform
