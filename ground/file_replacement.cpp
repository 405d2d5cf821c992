#include "ground/file_replacement.h"

#include <fcntl.h>
#include <cerrno>

namespace tavrin::ground {

int TakeSource(int fd, SourceFile& source) {
    if (fd < 0) return fd;
    source.fd = io::Fd(fd);
    return io::FStat(fd, &source.st);
}

namespace {

// kTargetIsSource when the name is the source (the same device and inode);
// 0 when absent or another file. A link at the name is looked at, not
// followed: it is replaced, never written through.
int CheckNotSource(const DriveC& folder, const std::string& name, const SourceFile& source) {
    struct stat st {};
    const int rc = io::FStatAt(folder.directoryFd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (rc == -ENOENT) return 0;
    if (rc < 0) return rc;
    return st.st_dev == source.st.st_dev && st.st_ino == source.st.st_ino ? kTargetIsSource : 0;
}

}  // namespace

int FileReplacement::open(const DriveC& folder, const std::string& name, const SourceFile* source,
                          mode_t newFileMode, OtherLinks otherLinks) {
    if (source != nullptr) {
        if (const int rc = CheckNotSource(folder, name, *source); rc != 0) return rc;
    }
    writer_.emplace(folder, name, newFileMode, otherLinks);
    return writer_->open();
}

}  // namespace tavrin::ground
