// The common frame of every file operation (file_operations.cpp), which
// scrambling shares too: open the source, refuse a target that is the source,
// stream new content into a temporary file beside the target, and replace the
// target only when everything succeeded; each errno on the way becomes the
// engine's status. And the path arguments it starts from:
//
//   one path:   "c:\NAME" with no space anywhere
//   two paths:  "c:\SRC c:\DST", exactly one space, none leading or trailing
//
// Each path must map into drive C: (ground::DriveC::MapPath). A text of the
// wrong shape gives BadArgument, a path that does not map gives PathRefused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <tavrin/engine_status.h>
#include "age/age_file.h"
#include "ground/atomic_file.h"
#include "ground/drive_c.h"
#include "ground/file_io.h"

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

// The source as TransferFile opened it: a regular file.
using OpenedSource = ground::SourceFile;

// Writes the new content from the open source into the writer.
using FillTarget =
    std::function<EngineStatus(const OpenedSource& source, ground::AtomicFileWriter& out)>;

enum class TargetRule {
    Distinct,  // the target must be another file than the source
    InPlace,   // the target is the source itself, replaced as a whole
};

EngineStatus TransferFile(const ground::DriveC& drive, const std::string& sourceName,
                          const std::string& targetName, TargetRule rule, const FillTarget& fill);

}  // namespace tavrin
