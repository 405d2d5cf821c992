// Drive C: stands for one host directory. "c:\NAME" (drive letter in either
// case, one backslash, a plain file name) maps to NAME inside that directory;
// every other path is refused and never reaches a file outside it. The path
// rules below are the engine's and the console's alike.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ground/folder.h"

namespace tavrin::ground {

// Whether the path starts "c:\" (the drive letter in either case).
bool HasDriveCPrefix(std::u16string_view path);
// For a path that is refused: true when it would lead outside drive C:
// (another drive, a UNC or host path, "..", a subfolder, "c:x"), false when
// only the name itself is bad.
bool LeadsOutsideDriveC(std::u16string_view path);

// The drive C: folder: a Folder with the console's path rules.
class DriveC : public Folder {
  public:
    // Opens the existing host directory; the caller creates it. Throws
    // std::system_error with the system's errno when it cannot be opened (an
    // empty path counts as ENOENT).
    explicit DriveC(std::string hostDirectory)
        : Folder(std::move(hostDirectory), "the drive C: folder") {}

    const std::string& hostDirectory() const { return path(); }

    // "c:\NAME" -> "NAME" (UTF-8). Nothing when the path is refused: another
    // drive, no or more than one backslash, "." or "..", NUL or other control
    // characters, characters Windows forbids in names, empty or over-long names.
    static std::optional<std::string> MapPath(std::u16string_view path);
};

}  // namespace tavrin::ground
