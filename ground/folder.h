// One folder of the host, held open: the handle every file operation works in
// (the age library's files on any path, the console's drive C:), so that a
// name is looked up in the folder opened, whatever becomes of its path.
#pragma once

#include <sys/types.h>
#include <string>

namespace tavrin::ground {

class Folder {
  public:
    // Opens the existing folder at `path`. Throws std::system_error with the
    // system's errno when it cannot be opened (an empty path counts as
    // ENOENT), the message naming `what` ("the folder", "the drive C:
    // folder") and the path.
    explicit Folder(std::string path, const char* what = "the folder");
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return path_; }
    // Descriptor of the folder (O_PATH | O_DIRECTORY), owned by this object.
    int directoryFd() const { return dirFd_; }

    // Opens NAME beneath the folder with openat2(RESOLVE_BENEATH), falling
    // back to openat(O_NOFOLLOW) where openat2 is missing. A symbolic link that
    // leads outside fails. Returns a descriptor or -errno. Goes through the
    // I/O layer, so injected faults apply.
    int openBeneath(const std::string& name, int flags, mode_t mode = 0) const;

  private:
    std::string path_;
    int dirFd_ = -1;
};

}  // namespace tavrin::ground
