// The program's settings file: the two keys, the scramble pair, the drive C:
// directory and the scrypt work factor, in an INI file readable only by its
// owner. Created with fresh random values when absent.
#pragma once

#include <cstdint>
#include <string>

#include "kdf_limits.h"

namespace tavrin::platform {

struct ProgramSettings {
    std::string textKey;      // exactly 8 decimal digits
    std::string binaryKey;    // exactly 9 decimal digits
    std::int16_t scrambleFirst = 0;
    std::int16_t scrambleSecond = 0;
    std::string driveCDirectory;
    int scryptWorkFactor = kDefaultScryptWorkFactor;
};

// $XDG_CONFIG_HOME/TavrinSDKTest/TavrinSDKTest.ini (default ~/.config/...).
std::string DefaultSettingsFile();
// $XDG_DATA_HOME/TavrinSDKTest/drive_c (default ~/.local/share/...).
std::string DefaultDriveCDirectory();

// Reads the settings file, or creates it (mode 0600, parent directories as
// needed) with keys from the OS random generator, a random scramble pair and
// the default drive C: directory. Throws Failure: SettingsInvalid when a value
// is unusable, SettingsInsecure when the file is readable by group or others.
// The description never contains a key.
//
// The file is an INI file in the form Qt's QSettings (IniFormat) reads and
// writes: the keys TextKey, BinaryKey, ScrambleFirst, ScrambleSecond,
// DriveCDirectory and ScryptWorkFactor in its [General] section.
// - Created with O_EXCL, so two starts at once never both write it; missing
//   parent folders are made 0700.
// - Refused (SettingsInsecure) when it has any group or other permission bit,
//   or belongs to another user; the description says to run chmod 600.
// - A key that is missing gets a fresh value (ScryptWorkFactor 18, the
//   default drive C: folder) and the file is rewritten atomically, keeping
//   its mode, any other keys and other sections.
// - A value that is present but unusable is refused (SettingsInvalid naming
//   the key and the rule, never the value) and the file is left alone:
//   TextKey exactly 8 digits, BinaryKey exactly 9 digits (leading zeros
//   allowed), the scramble values 16-bit signed integers, DriveCDirectory an
//   absolute path, ScryptWorkFactor from 10 to 22.
ProgramSettings LoadOrCreateSettings(const std::string& settingsFile);

}  // namespace tavrin::platform
