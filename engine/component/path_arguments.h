// Strict parsing of the path arguments of the file operations.
//
//   one path:   "c:\NAME" with no space anywhere
//   two paths:  "c:\SRC c:\DST", exactly one space, none leading or trailing
//
// Each path must map into drive C: (ground::DriveC::MapPath). A text of the
// wrong shape gives BadArgument, a path that does not map gives PathRefused.
#pragma once

#include <string>
#include <string_view>

#include <tavrin/engine_status.h>

namespace tavrin {

struct PathArgument {
    std::u16string text;  // as the caller wrote it, for reply texts
    std::string name;     // the host file name inside the drive C: directory
};

EngineStatus ParseOnePath(std::u16string_view arg, PathArgument& path);
EngineStatus ParseTwoPaths(std::u16string_view arg, PathArgument& source, PathArgument& target);

// Maps one path text (no shape rules beyond the mapping's own).
EngineStatus MapPathArgument(std::u16string_view text, PathArgument& path);

// The path with the extension of its file name replaced by `extension`
// ("c:\test.txt", "enc" -> "c:\test.enc"); a name without a dot gets one
// appended ("c:\notes" -> "c:\notes.enc").
std::u16string WithExtension(std::u16string_view path, std::u16string_view extension);

}  // namespace tavrin
