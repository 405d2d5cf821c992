// Folders and files only their owner may use, made the same way whatever the
// umask (folders exactly 0700, files exactly 0600), files that are only ever
// seen complete, and locks that go with the process that holds them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ground/file_io.h"

namespace tavrin::console_runtime {

// mkdir -p: each missing folder gets mode exactly 0700; folders that exist are
// left as they are. Returns 0 or -errno.
int MakePrivateDirectories(const std::string& path);

// An exclusive flock(2) lock. The kernel drops it when the descriptor is
// closed, so it ends with this object or with the process, even a killed one.
// Not QLockFile: a killed holder leaves its file behind for later starts to
// judge stale, and QLockFile cannot lock a folder.
class ExclusiveLock {
  public:
    // Waits for the lock on `lockFile`, creating it (0600) when missing. The lock
    // file is never removed: removing it would let two processes lock two files.
    // Returns -errno on failure.
    static int Wait(const std::string& lockFile, std::optional<ExclusiveLock>& lock);
    // Takes the lock on the folder itself without waiting: -EWOULDBLOCK when
    // another process holds it, or -errno.
    static int TryFolder(const std::string& folder, std::optional<ExclusiveLock>& lock);

    ~ExclusiveLock();
    ExclusiveLock(ExclusiveLock&& other) noexcept = default;
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(ExclusiveLock&&) = delete;

  private:
    explicit ExclusiveLock(int fd) : fd_(fd) {}
    ground::io::Fd fd_;
};

// Not QSaveFile: it leaves the mode of a new file to the umask and can only
// replace, never add a file that must not exist yet.
// Puts `text` at `file` complete or not at all: it is written to `file` + ".new"
// (mode 0600), flushed to disk, then given the name (linked when `mustBeNew`,
// so an existing file is never replaced, else renamed over it), and the folder
// is flushed. Call it with the file's lock held: the ".new" name is fixed, and
// one left by a killed process is removed first. Returns 0, -EEXIST when
// `mustBeNew` and the file exists, or -errno; on failure nothing is left.
int PlaceCompleteFile(const std::string& file, std::string_view text, bool mustBeNew);

// The folder part of a path ("." for a bare name).
std::string ParentOf(const std::string& path);

}  // namespace tavrin::console_runtime
