#include "age/io_status.h"

#include <cerrno>

namespace tavrin {

EngineStatus SourceStatusForErrno(int err) {
    switch (err < 0 ? -err : err) {
        case ENOENT:
        case ENOTDIR:
            return EngineStatus::SourceMissing;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENXIO:
        case ENODEV:
        case ELOOP:  // links inside drive C: that lead round in a loop, never to a file
            return EngineStatus::SourceUnreadable;
        case EXDEV:
            return EngineStatus::PathRefused;
        case ENOMEM:
            return EngineStatus::OutOfMemory;
        default:
            return EngineStatus::IoError;
    }
}

EngineStatus TargetStatusForErrno(int err) {
    switch (err < 0 ? -err : err) {
        case ENOSPC:
        case EDQUOT:
            return EngineStatus::DiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ELOOP:
        case EEXIST:
        case ETXTBSY:
        case EBADF:
            return EngineStatus::TargetNotWritable;
        case EXDEV:  // a link at the target that leads outside drive C:
            return EngineStatus::PathRefused;
        case ENOMEM:
            return EngineStatus::OutOfMemory;
        default:
            return EngineStatus::IoError;
    }
}

}  // namespace tavrin
