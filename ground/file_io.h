// The one narrow layer through which all file input/output of the engine
// passes. Each call returns -errno on failure.
//
// Tests arm a fault plan to make call number K (counted from arming, over the
// kinds of call chosen) fail with a chosen errno, so every I/O failure path can
// be swept. The counter is process-wide and thread-safe.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <cstdint>

namespace tavrin::ground::io {

enum class Call : unsigned {
    Open = 1u << 0,
    Read = 1u << 1,
    Write = 1u << 2,
    Fsync = 1u << 3,
    Rename = 1u << 4,
    Unlink = 1u << 5,
    Stat = 1u << 6,
    Close = 1u << 7,
    Reserve = 1u << 8,
    Writeback = 1u << 9,
};
inline constexpr unsigned kAllCalls = 0x3ffu;

// openat2(dirfd, name, {flags, mode, resolve}) where the kernel has it.
int OpenAt2(int dirFd, const char* name, int flags, mode_t mode, std::uint64_t resolve);
int OpenAt(int dirFd, const char* name, int flags, mode_t mode);
// Reads up to n bytes, retrying on EINTR; returns bytes read (0 at end) or -errno.
std::int64_t Read(int fd, void* buffer, std::size_t n);
std::int64_t PRead(int fd, void* buffer, std::size_t n, std::int64_t offset);
// Writes all n bytes (looping over short writes); returns 0 or -errno.
int WriteAll(int fd, const void* buffer, std::size_t n);
int PWriteAll(int fd, const void* buffer, std::size_t n, std::int64_t offset);
int Fsync(int fd);
// Starts writing the file's dirty pages in [offset, offset + length) to its
// disk without waiting for them (sync_file_range, SYNC_FILE_RANGE_WRITE), so
// that a later fsync finds little left to do. It makes nothing durable by
// itself: neither the file's metadata nor the disk's cache are flushed. A
// no-op where the file lives in memory.
int StartWriteback(int fd, std::int64_t offset, std::int64_t length);
// Allocates the file's space for [offset, offset + length) without changing
// its size (fallocate, keep size), so later writes find it ready; only where
// the file lives in memory (tmpfs), since there it takes the page allocation
// off the writes, while on a disk file system it would leave unwritten
// extents for the writes to convert (measured slower on ext4). -EOPNOTSUPP
// elsewhere.
int Reserve(int fd, std::int64_t offset, std::int64_t length);
int RenameAt(int fromDirFd, const char* from, int toDirFd, const char* to);
// renameat2 with flags (RENAME_EXCHANGE, RENAME_NOREPLACE); counted as a Rename.
int RenameAt2(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned flags);
int UnlinkAt(int dirFd, const char* name, int flags);
// linkat(2): gives an existing file one more name (with AT_SYMLINK_FOLLOW from
// "/proc/self/fd/N", or AT_EMPTY_PATH, it names a file opened with O_TMPFILE).
// Counted as a Rename: like a rename, it is the step that puts a name in a
// directory.
int LinkAt(int fromDirFd, const char* from, int toDirFd, const char* to, int flags);
int FStat(int fd, struct stat* out);
int FStatAt(int dirFd, const char* name, struct stat* out, int flags);
int Close(int fd);

// RAII owner of a descriptor; closes it (through Close) when destroyed.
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
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports the result (close can report a delayed write error).
    int close();
    void reset();

  private:
    int fd_ = -1;
};

// Fault injection for tests; defined in the test-only library alone.
struct FaultPlan {
    // From now on, the failAt-th call (1-based) among the kinds in `calls`
    // fails with `error` (a positive errno) without reaching the kernel.
    // failAt 0 only counts. A failed Close still releases the descriptor, as
    // the kernel's close does, so sweeps leak nothing.
    static void Arm(std::uint64_t failAt, int error, unsigned calls = kAllCalls);
    // The same, but the failAt-th call sends `signal` to the process and then
    // goes ahead: a signal (a kill) at an exact point of an operation.
    static void ArmSignal(std::uint64_t failAt, int signal, unsigned calls);
    static void Disarm();
    // Calls of the chosen kinds made since Arm.
    static std::uint64_t Count();
    // Whether the planned fault has fired.
    static bool Fired();
};

}  // namespace tavrin::ground::io
