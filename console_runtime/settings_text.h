// The text of the settings file: the INI form Qt's QSettings (IniFormat)
// reads and writes, held to stricter rules so that nothing in the file is
// misread in silence. Every line must be blank, a comment (';' or '#'), the
// section header [General], or KEY=VALUE with no blank around the name, the '='
// or the value; the whole file must be UTF-8 text (a UTF-8 byte-order mark is
// skipped). A broken rule is a SettingsInvalid failure
// naming the line and the rule, never the line's text: it may hold a key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::console_runtime {

struct SettingsEntry {
    std::string_view key;       // as written
    std::string_view rawValue;  // as written: escapes and quotes still in place
    int lineNumber = 0;         // 1-based
};

// Splits `text` into its entries (views into `text`). `file` names the file in
// a failure. Throws Failure when a rule is broken.
std::vector<SettingsEntry> ParseSettingsText(std::string_view text, const std::string& file);

// One value as Qt reads it (quotes, backslash escapes) into `out`, which the
// caller owns and wipes: a value may be a key. False when it is not a plain
// string (a list, or a typed value such as @ByteArray(...)) or when a ';'
// comment follows it, which Qt would drop in silence.
bool UnescapeValue(std::string_view raw, std::string& out);
// Appends the written form of a value, which UnescapeValue (and Qt) read back
// unchanged.
void AppendEscapedValue(std::string& out, std::string_view value);

}  // namespace tavrin::console_runtime
