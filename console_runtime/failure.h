// The program's catalogue of error numbers and the failure that carries one.
//
// Every cause has its own number. A description names the operation and the
// sample path involved ("Writing c:\test.txt: permission denied"); it never
// contains a key.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::console_runtime {

enum class ErrorNumber : int {
    OutOfMemory = 7,          // memory ran out (the report needs no description of its own)
    InternalError = 51,       // an unexpected exception; its message follows
    BadFileName = 52,         // a path that does not map into drive C:
    FileNotFound = 53,        // the file does not exist
    BadFileMode = 54,         // a file step that the file's open mode does not allow
    FileAlreadyOpen = 55,     // a file number already in use, or deleting an open file
    DeviceIoError = 57,       // any other input/output failure
    FileExists = 58,          // something that is not a regular file stands at the path
    DiskFull = 61,            // no space left on the device
    BadRecordNumber = 63,     // a record outside the open file
    PermissionDenied = 70,    // no right to open, write or delete
    PathRefused = 75,         // the path would lead outside drive C: (link, "..", other drive)
    EngineCreation = 429,     // no engine instance could be created
    EngineStatusBase = 1000,  // engine status -N is reported as 1000 + N
    SettingsInvalid = 2001,   // the settings file exists but holds unusable values
    SettingsInsecure = 2002,  // the settings file can be read by other users
    FileNotOpen = 2003,       // a file step on a file number that is not open
    DriveInUse = 2004,        // another console is using the same drive C: folder
    LinkLoop = 2005,          // symbolic links at the path lead round in a loop
    LinkInPlace = 2006,       // a symbolic link stands where the file itself must be
};

// Error number for an engine operation that returned `status` (< 0).
int EngineFailureNumber(std::int32_t status);

class Failure : public std::runtime_error {
  public:
    Failure(int number, std::string description);
    Failure(ErrorNumber number, std::string description)
        : Failure(static_cast<int>(number), std::move(description)) {}

    int number() const { return number_; }
    const std::string& description() const { return description_; }

  private:
    int number_;
    std::string description_;
};

// A failure for an errno value: picks the catalogue number for the cause and
// writes "<operation> <path>: <cause>". `path` is the program's own path text.
Failure FailureFromErrno(int err, std::string_view operation, std::u16string_view path);

// Starts libsodium (StartSodium) for a step that needs the random generator
// (the settings file's random digits, the file steps' temporary names): a
// failure is reported as the device error those steps give.
void RequireRandomGenerator();

}  // namespace tavrin::console_runtime
