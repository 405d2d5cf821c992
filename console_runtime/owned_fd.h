// A descriptor closed with plain close(2) when the scope ends: for files the
// program makes outside the fault-injected file steps (the settings file and
// its lock, tavrin-crypt's key input).
#pragma once

#include <unistd.h>

#include <cerrno>

namespace tavrin::console_runtime {

class OwnedFd {
  public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports the result (close can report a delayed write error).
    int close() {
        const int fd = release();
        return fd >= 0 && ::close(fd) != 0 ? -errno : 0;
    }

  private:
    int fd_;
};

}  // namespace tavrin::console_runtime
