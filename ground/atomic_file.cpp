#include "ground/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "ground/file_io.h"
#include "ground/folder.h"
#include "ground/secure_buffer.h"

namespace tavrin::ground {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kRandomBytes = 8;
std::int64_t PageBytes() {
    static const std::int64_t bytes = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::int64_t>(size) : std::int64_t{4096};
    }();
    return bytes;
}

std::string RandomHex() {
    if (!StartSodium()) return {};
    unsigned char bytes[kRandomBytes];
    randombytes_buf(bytes, sizeof bytes);
    char hex[2 * kRandomBytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// The /proc link through which a descriptor's file can be given a name.
std::string ProcFdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

// SIGINT, SIGTERM, SIGHUP and SIGQUIT held back on this thread while it
// lives; one that came meanwhile is delivered when it ends.
class TerminationSignalsHeld {
  public:
    TerminationSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

  private:
    sigset_t before_{};
};

std::string TemporaryFileName(const std::string& target) {
    std::string hex = RandomHex();
    std::string_view prefix = kTempFilePrefix;
    std::size_t room = kMaxNameBytes - prefix.size() - 1 - hex.size();
    return std::string(prefix) + target.substr(0, room) + "-" + hex;
}

AtomicFileWriter::AtomicFileWriter(const Folder& folder, std::string targetName, mode_t newFileMode,
                                   OtherLinks otherLinks)
    : folder_(folder),
      targetName_(std::move(targetName)),
      newFileMode_(newFileMode & 07777),
      otherLinks_(otherLinks) {}

AtomicFileWriter::~AtomicFileWriter() {
    abandon();
}

int AtomicFileWriter::open() {
    if (fd_ >= 0 || committed_) return -EBUSY;
    if (targetName_.empty()) return -ENOENT;
    if (targetName_.find('/') != std::string::npos || targetName_ == "." || targetName_ == "..")
        return -EXDEV;
    const int dir = folder_.directoryFd();

    struct stat st {};
    int r = io::FStatAt(dir, targetName_.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (r == 0) {
        if (S_ISDIR(st.st_mode)) return -EISDIR;
        if (S_ISLNK(st.st_mode)) return refuseLink();
        if (!S_ISREG(st.st_mode)) return -EEXIST;
        if (int c = checkExistingTarget(st); c < 0) return c;
        targetExisted_ = true;
        targetMode_ = st.st_mode & 0777;
        targetUid_ = st.st_uid;
        targetGid_ = st.st_gid;
    } else if (r == -ENOENT) {
        targetExisted_ = false;
        targetMode_ = newFileMode_;
    } else {
        return r;
    }

    if (int u = openUnnamed(); u <= 0) return u;
    return openNamed();
}

int AtomicFileWriter::checkExistingTarget(const struct stat& st) const {
    // What writing the file in place would be allowed (root may write any).
    if (::faccessat(folder_.directoryFd(), targetName_.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno == EACCES || errno == EROFS || errno == EPERM ? -errno : 0;
    }
    if (otherLinks_ == OtherLinks::Refuse && st.st_nlink > 1) return -EMLINK;
    return 0;
}

void AtomicFileWriter::takeTargetOwner() const {
    if (!targetExisted_) return;
    // Root can give both; another user at most a group of its own. Where
    // neither is allowed the file stays the writer's, as a new one would.
    if (::fchown(fd_, targetUid_, targetGid_) == 0) return;
    if (::fchown(fd_, static_cast<uid_t>(-1), targetGid_) != 0) return;
}

// A link that leads outside the folder is refused as a path that leaves it,
// like such a link at a source; the kernel's RESOLVE_BENEATH tells. Where
// openat2 is missing the fallback opens the link itself, and it counts as any
// other link.
int AtomicFileWriter::refuseLink() const {
    const int fd = folder_.openBeneath(targetName_, O_PATH | O_CLOEXEC);
    const io::Fd opened(fd >= 0 ? fd : -1);
    return fd == -EXDEV ? -EXDEV : -ELOOP;
}

int AtomicFileWriter::openUnnamed() {
    const int dir = folder_.directoryFd();
    int fd = io::OpenAt(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Kernels or file systems without O_TMPFILE: EISDIR (the flag reads as a
    // plain O_DIRECTORY open), EOPNOTSUPP or EINVAL.
    if (fd == -EOPNOTSUPP || fd == -EISDIR || fd == -EINVAL) return 1;
    if (fd < 0) return fd;
    io::Fd owned(fd);
    // The file is named at commit through its /proc link; without /proc that
    // would fail at the very end, so find out now.
    struct stat st {};
    int r = io::FStatAt(AT_FDCWD, ProcFdPath(fd).c_str(), &st, 0);
    if (r == -ENOENT) return 1;
    if (r < 0) return r;
    fd_ = owned.release();
    unnamed_ = true;
    return 0;
}

int AtomicFileWriter::openNamed() {
    const int dir = folder_.directoryFd();
    // A clash with another writer's name is practically impossible, but cheap
    // to survive.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string name = TemporaryFileName(targetName_);
        if (name.size() <= std::string_view(kTempFilePrefix).size() + 1) return -EIO;
        int fd = io::OpenAt(dir, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                            0600);
        if (fd == -EEXIST) continue;
        if (fd < 0) return fd;
        fd_ = fd;
        tempName_ = std::move(name);
        return lockNamed();
    }
    return -EEXIST;
}

int AtomicFileWriter::lockNamed() {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return -errno;
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    return lockFd_ < 0 ? -errno : 0;
}

void AtomicFileWriter::releaseLock() {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

int AtomicFileWriter::nameUnnamed() {
    // Locked before it has a name, so no one ever sees it named and unlocked.
    if (int r = lockNamed(); r < 0) return r;
    const std::string source = ProcFdPath(fd_);
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string name = TemporaryFileName(targetName_);
        if (name.size() <= std::string_view(kTempFilePrefix).size() + 1) return -EIO;
        int r = io::LinkAt(AT_FDCWD, source.c_str(), folder_.directoryFd(), name.c_str(),
                           AT_SYMLINK_FOLLOW);
        if (r == -EEXIST) continue;
        if (r < 0) return r;
        tempName_ = std::move(name);
        unnamed_ = false;
        return 0;
    }
    return -EEXIST;
}

int AtomicFileWriter::write(const void* data, std::size_t n) {
    if (fd_ < 0) return -EBADF;
    if (int r = io::WriteAll(fd_, data, n); r < 0) return r;
    appended_ += static_cast<std::int64_t>(n);
    return startDueWriteback();
}

int AtomicFileWriter::startDueWriteback() {
    // Writeback goes by pages; one still being filled would be written twice.
    const std::int64_t end = appended_ / PageBytes() * PageBytes();
    if (end - writebackStart_ < kWritebackStep) return 0;
    if (int r = io::StartWriteback(fd_, writebackStart_, end - writebackStart_); r < 0) return r;
    writebackStart_ = end;
    return 0;
}

int AtomicFileWriter::pwrite(const void* data, std::size_t n, std::int64_t offset) {
    if (fd_ < 0) return -EBADF;
    return io::PWriteAll(fd_, data, n, offset);
}

int AtomicFileWriter::commit() {
    if (committed_) return 0;
    if (fd_ < 0) return -EBADF;
    auto fail = [&](int err) {
        abandon();
        return err;
    };
    // From the naming to the end, a termination signal waits.
    std::optional<TerminationSignalsHeld> held;
    if (int r = makeDurable(held); r < 0) return fail(r);

    // The directory is opened before anything is renamed, so that failing to
    // open it leaves nothing to undo.
    const int dir = folder_.directoryFd();
    int dfd = io::OpenAt(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd < 0) return fail(dfd);
    io::Fd dirForSync(dfd);

    Placed how{};
    if (int r = placeAtTarget(how); r < 0) return fail(r);
    if (int s = io::Fsync(dirForSync.get()); s < 0) return undoPlacing(how, s);
    if (int c = dirForSync.close(); c < 0) return undoPlacing(how, c);
    if (how == Placed::Exchanged) {
        // Removing the old content is the last step; if it cannot be removed,
        // undo instead of leaving it behind under a temporary name.
        if (int u = io::UnlinkAt(dir, tempName_.c_str(), 0); u < 0) return undoPlacing(how, u);
    }
    tempName_.clear();
    releaseLock();
    committed_ = true;
    return 0;
}

int AtomicFileWriter::makeDurable(std::optional<TerminationSignalsHeld>& held) {
    takeTargetOwner();  // first: a change of owner clears set-id bits
    if (::fchmod(fd_, targetMode_) != 0) return -errno;
    if (int r = io::Fsync(fd_); r < 0) return r;
    // Only from here on can a crash leave the temporary file behind.
    held.emplace();
    if (unnamed_) {
        if (int r = nameUnnamed(); r < 0) return r;
    }
    const int closed = io::Close(fd_);
    fd_ = -1;
    return closed < 0 ? closed : 0;
}

int AtomicFileWriter::placeAtTarget(Placed& how) {
    const int dir = folder_.directoryFd();
    const char* temp = tempName_.c_str();
    const char* target = targetName_.c_str();
    int r = io::RenameAt2(dir, temp, dir, target, RENAME_EXCHANGE);
    if (r == 0) {
        how = Placed::Exchanged;  // the temporary name now holds the old content
    } else if (r == -ENOENT) {
        // No target (any more): create it, but never replace something that
        // appeared meanwhile.
        r = io::RenameAt2(dir, temp, dir, target, RENAME_NOREPLACE);
        how = Placed::Created;
    } else if (r == -EINVAL || r == -ENOSYS || r == -EOPNOTSUPP) {
        // The file system cannot exchange; replace without a way back.
        r = io::RenameAt(dir, temp, dir, target);
        how = Placed::Replaced;
    }
    return r < 0 ? r : 0;
}

int AtomicFileWriter::undoPlacing(Placed how, int err) {
    const int dir = folder_.directoryFd();
    const char* temp = tempName_.c_str();
    if (how == Placed::Exchanged) {
        if (io::RenameAt2(dir, temp, dir, targetName_.c_str(), RENAME_EXCHANGE) == 0) {
            io::UnlinkAt(dir, temp, 0);
        }
    } else if (how == Placed::Created) {
        io::UnlinkAt(dir, targetName_.c_str(), 0);
    }
    tempName_.clear();
    releaseLock();
    committed_ = how == Placed::Replaced;
    return err;
}

void AtomicFileWriter::abandon() {
    if (fd_ >= 0) {
        io::Close(fd_);
        fd_ = -1;
    }
    unnamed_ = false;  // closing an unnamed file is all it takes to remove it
    if (!committed_ && !tempName_.empty()) {
        io::UnlinkAt(folder_.directoryFd(), tempName_.c_str(), 0);
        tempName_.clear();
    }
    releaseLock();
}

// The frame around the writer.

int TakeSource(int fd, SourceFile& source) {
    if (fd < 0) return fd;
    source.fd = io::Fd(fd);
    return io::FStat(fd, &source.st);
}

namespace {

// kTargetIsSource when the name is the source (the same device and inode);
// 0 when absent or another file. A link at the name is looked at, not
// followed: it is replaced, never written through.
int CheckNotSource(const Folder& folder, const std::string& name, const SourceFile& source) {
    struct stat st {};
    const int rc = io::FStatAt(folder.directoryFd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (rc == -ENOENT) return 0;
    if (rc < 0) return rc;
    return st.st_dev == source.st.st_dev && st.st_ino == source.st.st_ino ? kTargetIsSource : 0;
}

}  // namespace

int FileReplacement::open(const Folder& folder, const std::string& name, const SourceFile* source,
                          mode_t newFileMode, OtherLinks otherLinks) {
    if (source != nullptr) {
        if (const int rc = CheckNotSource(folder, name, *source); rc != 0) return rc;
    }
    writer_.emplace(folder, name, newFileMode, otherLinks);
    return writer_->open();
}

}  // namespace tavrin::ground
