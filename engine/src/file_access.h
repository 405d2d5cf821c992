// Opening the source and checking the target of a file operation inside drive
// C:, with each errno turned into the engine's status.
#pragma once

#include <cstdint>
#include <string>

#include "drive_c.h"
#include "engine_status.h"
#include "file_io.h"

namespace tavrin {

// Status for an errno (positive or negative) met while opening or reading the
// source: missing -> SourceMissing, no right or not a file -> SourceUnreadable,
// a link leading outside drive C: -> PathRefused, else IoError.
EngineStatus SourceStatusForErrno(int err);
// Status for an errno met while creating, writing or committing the target:
// ENOSPC/EDQUOT -> DiskFull; EACCES/EPERM/EROFS, or something other than a
// regular file standing at the target (directory, link, FIFO, device) ->
// TargetNotWritable; else IoError.
EngineStatus TargetStatusForErrno(int err);

struct OpenedSource {
    platform::io::Fd fd;
    std::uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens NAME read-only beneath drive C: (non-blocking, so a FIFO cannot hang
// the call) and refuses anything but a regular file.
EngineStatus OpenSource(const platform::DriveC& drive, const std::string& name,
                        OpenedSource& source);

// SameFile when an existing target is the source itself (same device and
// inode, e.g. through a hard link); Ok when the target is absent or another
// file.
EngineStatus CheckTargetIsNotSource(const platform::DriveC& drive, const std::string& targetName,
                                    const OpenedSource& source);

}  // namespace tavrin
