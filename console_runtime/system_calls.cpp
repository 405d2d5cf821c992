/*
 * Gives the kernel calls one shape: take a planned failure if there is one, otherwise make the
 * call and turn -1 and errno into a negative return value. The plans live in one process-wide slot
 * per kind of call, so the next call of that kind takes the plan, whatever its thread or
 * descriptor, and a second FailNextCall before then replaces the first.
 */
#include "console_runtime/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tavrin::console_runtime::sys {

namespace {

// Close must stay the last enumerator, or kinds after it would index past the array.
constexpr int kCallKinds = static_cast<int>(Call::Close) + 1;
std::atomic<int> plannedFailure[kCallKinds];

// The planned errno for this kind of call (taken once), or 0.
int PlannedFailure(Call call) {
    // One atomic step, so two threads cannot both take the same plan.
    return plannedFailure[static_cast<int>(call)].exchange(0);
}

template <typename Syscall>
auto Retry(Syscall syscall) {
    for (;;) {
        const auto r = syscall();
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace

void FailNextCall(Call call, int error) {
    plannedFailure[static_cast<int>(call)] = error;
}

int OpenAt(int dirFd, const char* name, int flags, mode_t mode) {
    if (const int e = PlannedFailure(Call::Open)) return -e;
    const int fd = Retry([&] { return ::openat(dirFd, name, flags, mode); });
    return fd < 0 ? -errno : fd;
}

std::int64_t PRead(int fd, void* buffer, std::size_t n, std::int64_t offset) {
    if (const int e = PlannedFailure(Call::Read)) return -e;
    const ssize_t r = Retry([&] { return ::pread(fd, buffer, n, offset); });
    return r < 0 ? -errno : r;
}

int WriteAll(int fd, const void* buffer, std::size_t n) {
    // Taken once for the whole buffer, before any byte is written.
    if (const int e = PlannedFailure(Call::Write)) return -e;
    const char* p = static_cast<const char*>(buffer);
    while (n > 0) {
        const ssize_t r = Retry([&] { return ::write(fd, p, n); });
        if (r < 0) return -errno;
        // If the kernel takes 6 of 10 bytes, the next round writes the other 4; after an error,
        // bytes already written stay.
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return 0;
}

int FStat(int fd, struct stat* out) {
    if (const int e = PlannedFailure(Call::Stat)) return -e;
    return ::fstat(fd, out) < 0 ? -errno : 0;
}

int LStatAt(int dirFd, const char* name, struct stat* out) {
    if (const int e = PlannedFailure(Call::Stat)) return -e;
    return ::fstatat(dirFd, name, out, AT_SYMLINK_NOFOLLOW) < 0 ? -errno : 0;
}

int RenameAt(int dirFd, const char* from, const char* to) {
    if (const int e = PlannedFailure(Call::Rename)) return -e;
    return ::renameat(dirFd, from, dirFd, to) < 0 ? -errno : 0;
}

int Fsync(int fd) {
    if (const int e = PlannedFailure(Call::Fsync)) return -e;
    return Retry([&] { return ::fsync(fd); }) < 0 ? -errno : 0;
}

int UnlinkAt(int dirFd, const char* name, int flags) {
    if (const int e = PlannedFailure(Call::Unlink)) return -e;
    return ::unlinkat(dirFd, name, flags) < 0 ? -errno : 0;
}

int Close(int fd) {
    // The real descriptor is closed here too: Fd::close has already let go of it, so nothing else
    // would.
    if (const int e = PlannedFailure(Call::Close)) {
        ::close(fd);
        return -e;
    }
    // Linux releases the descriptor even when close reports EINTR: no retry.
    return ::close(fd) < 0 ? -errno : 0;
}

}  // namespace tavrin::console_runtime::sys
