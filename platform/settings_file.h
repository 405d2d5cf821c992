// The program's settings file: the two keys, the scramble pair, the drive C:
// directory and the scrypt work factor, in an INI file readable only by its
// owner. Created with fresh random values when absent.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::platform {

struct ProgramSettings {
    std::string textKey;      // exactly 8 decimal digits
    std::string binaryKey;    // exactly 9 decimal digits
    std::int16_t scrambleFirst = 0;
    std::int16_t scrambleSecond = 0;
    std::string driveCDirectory;
    int scryptWorkFactor = 18;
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
ProgramSettings LoadOrCreateSettings(const std::string& settingsFile);

}  // namespace tavrin::platform
