// An output that is not a file to replace: a device (/dev/null, a terminal),
// a FIFO, a socket, or one of the process's own descriptors named by path
// (/dev/stdout, /dev/fd/N, which is what a shell's ">(cmd)" gives). Such a
// target has nothing to replace atomically, so it is written straight
// through, as age writes it.
#pragma once

#include <string>

#include "ground/file_io.h"

namespace tavrin::cli {

class StreamTarget {
  public:
    // Whether `path` names such a target; false (the target is a file, or
    // does not exist yet) leaves it to the library's file operations. When
    // true, fd() writes to it or `error` says why it cannot be opened.
    bool open(const std::string& path, std::string& error);
    bool opened() const { return fd_ >= 0; }
    int fd() const { return fd_; }

  private:
    ground::io::Fd owned_;  // a target this object opened (not a descriptor it was given)
    int fd_ = -1;
};

}  // namespace tavrin::cli
