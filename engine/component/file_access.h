// Opening the source and checking the target of a file operation inside drive
// C:, with each errno turned into the engine's status.
#pragma once

#include <cstdint>
#include <string>

#include <tavrin/engine_status.h>
#include "age/io_status.h"
#include "ground/drive_c.h"
#include "ground/file_io.h"

namespace tavrin {

struct OpenedSource {
    ground::io::Fd fd;
    std::uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens NAME read-only beneath drive C: (non-blocking, so a FIFO cannot hang
// the call) and refuses anything but a regular file.
EngineStatus OpenSource(const ground::DriveC& drive, const std::string& name, OpenedSource& source);

// SameFile when an existing target is the source itself (same device and
// inode, e.g. through a hard link); Ok when the target is absent or another
// file.
EngineStatus CheckTargetIsNotSource(const ground::DriveC& drive, const std::string& targetName,
                                    const OpenedSource& source);

}  // namespace tavrin
