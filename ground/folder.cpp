#include "ground/folder.h"

#include <fcntl.h>
#include <linux/openat2.h>

#include <cerrno>
#include <system_error>

#include "ground/file_io.h"

namespace tavrin::ground {

Folder::Folder(std::string path, const char* what) : path_(std::move(path)) {
    const int fd = path_.empty()
                       ? -ENOENT
                       : io::OpenAt(AT_FDCWD, path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(-fd, std::generic_category(),
                                std::string("Opening ") + what + " " + path_);
    }
    dirFd_ = fd;
}

Folder::~Folder() {
    if (dirFd_ >= 0) io::Close(dirFd_);
}

int Folder::openBeneath(const std::string& name, int flags, mode_t mode) const {
    // Only plain names: the fallback below guards the last component alone,
    // so a name with separators or ".." must never reach it.
    if (name.empty()) return -ENOENT;
    if (name == ".." || name.find('/') != std::string::npos) return -EXDEV;
    flags |= O_CLOEXEC;
    int fd =
        io::OpenAt2(dirFd_, name.c_str(), flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
    if (fd != -ENOSYS) return fd;
    return io::OpenAt(dirFd_, name.c_str(), flags | O_NOFOLLOW, mode);
}

}  // namespace tavrin::ground
