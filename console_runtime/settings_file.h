// The program's settings file: the two keys, the scramble pair, the drive C:
// directory and the scrypt work factor, in an INI file readable only by its
// owner. Created with fresh random values when absent.
#pragma once

#include <cstdint>
#include <string>

#include <tavrin/kdf_limits.h>

namespace tavrin::console_runtime {

struct ProgramSettings {
    std::string textKey;    // exactly 8 decimal digits
    std::string binaryKey;  // exactly 9 decimal digits
    std::int16_t scrambleFirst = 0;
    std::int16_t scrambleSecond = 0;
    std::string driveCDirectory;
    int scryptWorkFactor = kDefaultScryptWorkFactor;

    ProgramSettings() = default;
    ProgramSettings(const ProgramSettings&) = default;
    ProgramSettings& operator=(const ProgramSettings&) = default;
    ~ProgramSettings();  // wipes both keys
};

// $XDG_CONFIG_HOME/TavrinSDKTest/TavrinSDKTest.ini (default ~/.config/...).
std::string DefaultSettingsFile();
// $XDG_DATA_HOME/TavrinSDKTest/drive_c (default ~/.local/share/...).
std::string DefaultDriveCDirectory();

// Reads the settings file, or creates it with keys from the OS random
// generator, a random scramble pair and the default drive C: directory. Throws
// Failure: SettingsInvalid when the file or a value is unusable,
// SettingsInsecure when others could read or replace it. A description names
// the file, the line and the rule, never a value.
//
// The file is an INI file in the form Qt's QSettings (IniFormat) reads and
// writes (see settings_text.h for the rules its lines follow): the keys TextKey,
// BinaryKey, ScrambleFirst, ScrambleSecond, DriveCDirectory and
// ScryptWorkFactor, in its [General] section.
// - Every start reads, creates or fills the file holding an exclusive lock on
//   SETTINGS.lock beside it, so starts at once all use the same, saved values.
// - The file is only ever seen complete: a new or filled file is written in
//   full under another name and then linked or renamed into place.
// - Missing folders are made exactly 0700 and the file exactly 0600, whatever
//   the umask.
// - Refused (SettingsInsecure) when it is a symbolic link, belongs to another
//   user or has any group or other permission bit (the description says to run
//   chmod 600).
// - Refused (SettingsInvalid) when it is empty, is not UTF-8 text, holds a line
//   that is not one of ours or a key given twice, lacks TextKey or BinaryKey
//   (new keys are made only when there is no file), or holds an unusable value:
//   TextKey exactly 8 digits, BinaryKey exactly 9 digits (leading zeros
//   allowed), the scramble values 16-bit signed integers, DriveCDirectory an
//   absolute path, ScryptWorkFactor from 10 to 22. A refused file is left alone.
// - Other missing values get their default (ScryptWorkFactor 18, the default
//   drive C: folder) or a fresh scramble value, added at the end of the file.
ProgramSettings LoadOrCreateSettings(const std::string& settingsFile);

}  // namespace tavrin::console_runtime
