/*
 * Wraps the Linux file calls so that a failure comes back as a negative errno value. Each wrapper
 * first asks Injected, which counts the call against the process-wide fault plan and may supply an
 * error to return before the kernel is reached; Close alone still makes its system call then.
 * Opens, reads, writes, syncs and space reservation repeat on EINTR, while renames, links, unlinks
 * and stats run once. Fd owns one descriptor and gives it up through Close.
 */
#include "ground/file_io.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "ground/fault_plan_state.h"

namespace tavrin::ground::io {

namespace {

// 0 when the call may go ahead, else the -errno it must fail with.
int Injected(Call kind) {
    namespace plan = fault_plan_state;
    // Kinds outside the mask are not counted either: with Write and Fsync chosen the mask is 4 | 8
    // = 12, and an Open (1) leaves the count untouched.
    if ((plan::mask.load(std::memory_order_acquire) & static_cast<unsigned>(kind)) == 0) return 0;
    // fetch_add returns the old value, so adding 1 numbers the calls from 1. Concurrent calls get
    // different numbers, so only one can match: with failAt 3, the call that finds 2 in the
    // counter is hit.
    std::uint64_t n = plan::count.fetch_add(1, std::memory_order_acq_rel) + 1;
    std::uint64_t failAt = plan::failAt.load(std::memory_order_acquire);
    if (failAt != 0 && n == failAt) {
        plan::fired.store(true, std::memory_order_release);
        if (const int signal = plan::signal.load(std::memory_order_acquire); signal != 0) {
            ::kill(::getpid(), signal);
            return 0;
        }
        return -plan::error.load(std::memory_order_acquire);
    }
    return 0;
}

// Whether the kernel has openat2; cleared on the first ENOSYS.
std::atomic<bool> gHaveOpenAt2{true};

}  // namespace

int OpenAt2(int dirFd, const char* name, int flags, mode_t mode, std::uint64_t resolve) {
    if (int e = Injected(Call::Open)) return e;
    // After one ENOSYS the system call is no longer tried. Folder::openBeneath answers this result
    // by calling OpenAt, so on such a kernel one open there counts as two Open calls in the fault
    // plan.
    if (!gHaveOpenAt2.load(std::memory_order_relaxed)) return -ENOSYS;
    open_how how{};
    // Going through unsigned keeps the upper 32 bits zero; widening a negative int directly would
    // set them, and openat2 rejects unknown flag bits.
    how.flags = static_cast<std::uint64_t>(static_cast<unsigned>(flags));
    // openat2 insists on a zero mode unless a file may be created.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = resolve;
    // If every try gives EAGAIN, attempts 0 to 7 are repeated and the ninth returns -EAGAIN. EINTR
    // is repeated without limit but also advances the counter.
    for (int attempt = 0;; ++attempt) {
        long r = ::syscall(SYS_openat2, dirFd, name, &how, sizeof how);
        if (r >= 0) return static_cast<int>(r);
        int err = errno;
        if (err == EINTR) continue;
        // RESOLVE_BENEATH answers EAGAIN when a concurrent rename might have
        // let ".." escape; trying again is the documented remedy.
        if (err == EAGAIN && attempt < 8) continue;
        if (err == ENOSYS) gHaveOpenAt2.store(false, std::memory_order_relaxed);
        return -err;
    }
}

int OpenAt(int dirFd, const char* name, int flags, mode_t mode) {
    if (int e = Injected(Call::Open)) return e;
    for (;;) {
        int r = ::openat(dirFd, name, flags, mode);
        if (r >= 0) return r;
        if (errno != EINTR) return -errno;
    }
}

std::int64_t Read(int fd, void* buffer, std::size_t n) {
    if (int e = Injected(Call::Read)) return e;
    for (;;) {
        ssize_t r = ::read(fd, buffer, n);
        if (r >= 0) return r;
        if (errno != EINTR) return -errno;
    }
}

// The descriptor's own file position is neither used nor moved, unlike in Read. Both may return
// fewer bytes than asked for.
std::int64_t PRead(int fd, void* buffer, std::size_t n, std::int64_t offset) {
    if (int e = Injected(Call::Read)) return e;
    for (;;) {
        ssize_t r = ::pread(fd, buffer, n, offset);
        if (r >= 0) return r;
        if (errno != EINTR) return -errno;
    }
}

// The whole loop counts as one Write in the fault plan, however many system calls it takes. After
// an error, the bytes of earlier rounds remain in the file and the caller is not told how many.
int WriteAll(int fd, const void* buffer, std::size_t n) {
    if (int e = Injected(Call::Write)) return e;
    const char* p = static_cast<const char*>(buffer);
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (r == 0) return -EIO;  // no progress: never spin
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return 0;
}

int PWriteAll(int fd, const void* buffer, std::size_t n, std::int64_t offset) {
    if (int e = Injected(Call::Write)) return e;
    const char* p = static_cast<const char*>(buffer);
    while (n > 0) {
        ssize_t r = ::pwrite(fd, p, n, offset);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (r == 0) return -EIO;
        p += r;
        n -= static_cast<std::size_t>(r);
        // The offset must move with the pointer: if 6 of 10 bytes at offset 100 are taken, the
        // next round writes 4 bytes at 106.
        offset += r;
    }
    return 0;
}

int Reserve(int fd, std::int64_t offset, std::int64_t length) {
    if (int e = Injected(Call::Reserve)) return e;
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return -errno;
    if (fs.f_type != TMPFS_MAGIC) return -EOPNOTSUPP;
    for (;;) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length) == 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

int Fsync(int fd) {
    if (int e = Injected(Call::Fsync)) return e;
    for (;;) {
        if (::fsync(fd) == 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

// A length of 0 means everything from the offset to the end of the file.
int StartWriteback(int fd, std::int64_t offset, std::int64_t length) {
    if (int e = Injected(Call::Writeback)) return e;
    for (;;) {
        if (::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE) == 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

int RenameAt(int fromDirFd, const char* from, int toDirFd, const char* to) {
    if (int e = Injected(Call::Rename)) return e;
    return ::renameat(fromDirFd, from, toDirFd, to) == 0 ? 0 : -errno;
}

int RenameAt2(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned flags) {
    if (int e = Injected(Call::Rename)) return e;
    return ::renameat2(fromDirFd, from, toDirFd, to, flags) == 0 ? 0 : -errno;
}

int LinkAt(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) {
    if (int e = Injected(Call::Rename)) return e;
    return ::linkat(fromDirFd, from, toDirFd, to, flags) == 0 ? 0 : -errno;
}

int UnlinkAt(int dirFd, const char* name, int flags) {
    if (int e = Injected(Call::Unlink)) return e;
    return ::unlinkat(dirFd, name, flags) == 0 ? 0 : -errno;
}

int FStat(int fd, struct stat* out) {
    if (int e = Injected(Call::Stat)) return e;
    return ::fstat(fd, out) == 0 ? 0 : -errno;
}

int FStatAt(int dirFd, const char* name, struct stat* out, int flags) {
    if (int e = Injected(Call::Stat)) return e;
    return ::fstatat(dirFd, name, out, flags) == 0 ? 0 : -errno;
}

int Close(int fd) {
    int injected = Injected(Call::Close);
    // Linux releases the descriptor even when close reports an error, and a
    // retry could close a descriptor another thread has just been given; so
    // close exactly once, and treat EINTR as done.
    int r = ::close(fd) == 0 ? 0 : -errno;
    // The real close has already run, so the planned error replaces its result without leaking the
    // descriptor.
    if (injected) return injected;
    return r == -EINTR ? 0 : r;
}

// release() empties the object before the system call, so neither a second close() nor the
// destructor can close the same number again, even after an error.
int Fd::close() {
    if (fd_ < 0) return 0;
    return Close(release());
}

// The result is dropped here; a caller that must learn of a delayed write error calls close()
// first.
void Fd::reset() {
    if (fd_ >= 0) Close(release());
}

}  // namespace tavrin::ground::io
