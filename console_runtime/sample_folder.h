// The console's drive C: folder, where its fixed sample files live
// ("c:\test.txt" is test.txt in the folder). The console creates the folder
// and works on plain sample names only; the engine opens the same folder on
// its own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

#include "console_runtime/private_files.h"
#include "ground/drive_c.h"

namespace tavrin::console_runtime {

class SampleFolder {
  public:
    // Creates the folder (and missing parents, mode exactly 0700) and opens it.
    // Throws Failure naming the folder and the system's reason.
    explicit SampleFolder(const std::string& hostDirectory);

    const std::string& hostDirectory() const { return drive_.hostDirectory(); }

    // "c:\NAME" (either case) -> NAME, for a plain name of ASCII letters,
    // digits, '.', '-' and '_' that is not "." or "..". Nothing otherwise.
    // ground::LeadsOutsideDriveC tells a refused path that leads outside.
    static std::optional<std::string> SampleName(std::u16string_view path);

    // Opens NAME in the folder without following a symbolic link; a
    // descriptor or -errno.
    int open(const std::string& name, int flags, mode_t mode = 0) const;
    // Deletes NAME; 0 or -errno.
    int remove(const std::string& name) const;
    // What stands at NAME, a symbolic link itself rather than what it names.
    int stat(const std::string& name, struct stat* out) const;
    // Renames FROM over TO (a link at TO is replaced, never followed); 0 or -errno.
    int rename(const std::string& from, const std::string& to) const;
    // Flushes the folder itself, so a rename in it survives a crash; 0 or -errno.
    int sync() const;

    // A new file in the folder without a name (O_TMPFILE), for writing, mode
    // `mode`: a descriptor, -EOPNOTSUPP where the file system or a missing
    // /proc cannot give it a name later, or -errno.
    int openUnnamed(mode_t mode) const;
    // Gives the unnamed file open as `fd` the name NAME; 0 or -errno.
    int nameUnnamed(int fd, const std::string& name) const;
    // Deletes every temporary file (ground::kTempFilePrefix) in the folder:
    // what a killed console or engine left on the way to a file's name. Only
    // for the holder of the drive lock, before any file is written. The number
    // deleted, or -errno.
    int removeStaleTemporaries() const;

  private:
    int dirFd() const { return drive_.directoryFd(); }

    ground::DriveC drive_;  // the open folder, as the engine opens it
};

// One console per drive C: folder at a time. Two consoles on one folder would
// write and delete the same sample files under each other.
class DriveLock {
  public:
    // Creates the folder when missing (folders exactly 0700) and takes an
    // exclusive lock on it for the life of this object. The kernel releases
    // the lock with the process, so a killed console never blocks the next
    // start. Throws Failure: DriveInUse when another process holds the lock.
    explicit DriveLock(const std::string& folder);

  private:
    std::optional<ExclusiveLock> lock_;
};

}  // namespace tavrin::console_runtime
