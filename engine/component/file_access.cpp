/*
 * Guards both ends of a file operation. OpenSource records the device and inode of the file it
 * opened, and CheckTargetIsNotSource compares them with the target's, so it has to run second.
 */
#include "component/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

namespace tavrin {

namespace io = ground::io;

EngineStatus OpenSource(const ground::DriveC& drive, const std::string& name,
                        OpenedSource& source) {
    const int fd = drive.openBeneath(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return SourceStatusForErrno(fd);
    // Takes ownership at once, so the early returns below close the descriptor.
    io::Fd owned(fd);
    struct stat st {};
    if (int rc = io::FStat(owned.get(), &st); rc < 0) return SourceStatusForErrno(rc);
    if (!S_ISREG(st.st_mode)) return EngineStatus::SourceUnreadable;
    // The output is filled only after all checks have passed; a refused file leaves it untouched.
    source.fd = std::move(owned);
    source.size = static_cast<std::uint64_t>(st.st_size);
    source.device = st.st_dev;
    source.inode = st.st_ino;
    return EngineStatus::Ok;
}

EngineStatus CheckTargetIsNotSource(const ground::DriveC& drive, const std::string& targetName,
                                    const OpenedSource& source) {
    struct stat st {};
    // Not following a link: a link at the target is replaced, never written through.
    const int rc = io::FStatAt(drive.directoryFd(), targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    // An absent target is the normal case for a new file.
    if (rc == -ENOENT) return EngineStatus::Ok;
    if (rc < 0) return TargetStatusForErrno(rc);
    if (st.st_dev == source.device && st.st_ino == source.inode) return EngineStatus::SameFile;
    return EngineStatus::Ok;
}

}  // namespace tavrin
