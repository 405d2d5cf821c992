// The engine's status for an errno met on the source or the target of a file
// operation; shared by the age streams and the operations around them.
#pragma once

#include <tavrin/engine_status.h>

namespace tavrin {

// Status for an errno (positive or negative) met while opening or reading the
// source: missing -> SourceMissing, no right, not a file or a loop of links ->
// SourceUnreadable, a link leading outside drive C: -> PathRefused, else IoError.
EngineStatus SourceStatusForErrno(int err);
// Status for an errno met while creating, writing or committing the target:
// ENOSPC/EDQUOT -> DiskFull; EACCES/EPERM/EROFS, a closed descriptor, or
// something other than a regular file standing at the target (directory, link,
// FIFO, device) -> TargetNotWritable; else IoError.
EngineStatus TargetStatusForErrno(int err);

}  // namespace tavrin
