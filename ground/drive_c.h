// Drive C: stands for one host directory. "c:\NAME" (drive letter in either
// case, one backslash, a plain file name) maps to NAME inside that directory;
// every other path is refused and never reaches a file outside it. The path
// rules below are the engine's and the console's alike.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::ground {

// Whether the path starts "c:\" (the drive letter in either case).
bool HasDriveCPrefix(std::u16string_view path);
// For a path that is refused: true when it would lead outside drive C:
// (another drive, a UNC or host path, "..", a subfolder, "c:x"), false when
// only the name itself is bad.
bool LeadsOutsideDriveC(std::u16string_view path);

class DriveC {
  public:
    // Opens the existing host directory; the caller creates it. Throws
    // std::system_error with the system's errno when it cannot be opened (an
    // empty path counts as ENOENT).
    explicit DriveC(std::string hostDirectory);
    ~DriveC();
    DriveC(const DriveC&) = delete;
    DriveC& operator=(const DriveC&) = delete;

    const std::string& hostDirectory() const { return hostDirectory_; }
    // Descriptor of the directory (O_PATH | O_DIRECTORY), owned by this object.
    int directoryFd() const { return dirFd_; }

    // "c:\NAME" -> "NAME" (UTF-8). Nothing when the path is refused: another
    // drive, no or more than one backslash, "." or "..", NUL or other control
    // characters, characters Windows forbids in names, empty or over-long names.
    static std::optional<std::string> MapPath(std::u16string_view path);

    // Opens NAME beneath the directory with openat2(RESOLVE_BENEATH), falling
    // back to openat(O_NOFOLLOW) where openat2 is missing. A symbolic link that
    // leads outside fails. Returns a descriptor or -errno. Goes through the
    // engine's I/O layer, so injected faults apply.
    int openBeneath(const std::string& name, int flags, mode_t mode = 0) const;

  private:
    std::string hostDirectory_;
    int dirFd_ = -1;
};

}  // namespace tavrin::ground
