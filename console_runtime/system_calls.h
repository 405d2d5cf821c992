// The console's own system calls for its sample files: each returns -errno on
// failure, retries on EINTR, and writes whole buffers.
//
// Tests can make the next call of one kind fail with a chosen errno without it
// reaching the kernel, to see how each step reports the failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace tavrin::console_runtime::sys {

enum class Call { Open, Read, Write, Stat, Unlink, Rename, Fsync, Close };

int OpenAt(int dirFd, const char* name, int flags, mode_t mode);
// Bytes read (0 at the end) or -errno.
std::int64_t PRead(int fd, void* buffer, std::size_t n, std::int64_t offset);
// Writes all n bytes; 0 or -errno.
int WriteAll(int fd, const void* buffer, std::size_t n);
int FStat(int fd, struct stat* out);
// fstatat without following a symbolic link at the name.
int LStatAt(int dirFd, const char* name, struct stat* out);
int RenameAt(int dirFd, const char* from, const char* to);
int Fsync(int fd);
int UnlinkAt(int dirFd, const char* name, int flags);
// A failed close still releases the descriptor, as the kernel's does.
int Close(int fd);

// For tests: the next call of this kind fails with `error` (a positive errno).
void FailNextCall(Call call, int error);

// Owns a descriptor and closes it when destroyed.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports the result (close can report a delayed write error).
    int close() { return fd_ < 0 ? 0 : Close(release()); }
    void reset() { close(); }

  private:
    int fd_ = -1;
};

}  // namespace tavrin::console_runtime::sys
