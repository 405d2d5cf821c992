// The common frame of every file operation: open the source, refuse a target
// that is the source, stream new content into a temporary file beside the
// target, and replace the target only when everything succeeded; each errno
// on the way becomes the engine's status.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <tavrin/engine_status.h>
#include "age/age_file.h"
#include "ground/atomic_file.h"
#include "ground/drive_c.h"
#include "ground/file_io.h"

namespace tavrin {

// The source as TransferFile opened it: a regular file, of this size.
struct OpenedSource {
    ground::io::Fd fd;
    std::uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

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
