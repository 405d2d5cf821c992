#include "console_runtime/private_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ground/file_io.h"

namespace tavrin::console_runtime {

using ground::io::Fd;

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

int Errno() {
    return -errno;
}

// The umask may have taken bits away from a folder mkdir just made.
int MakePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), kFolderMode) != 0) return errno == EEXIST ? 0 : Errno();
    // By name: a folder the umask left without read permission cannot be opened.
    return ::fchmodat(AT_FDCWD, path.c_str(), kFolderMode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Errno();
}

int FsyncFolder(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Errno();
    return ::fsync(fd.get()) == 0 ? 0 : Errno();
}

int WriteNewFile(const std::string& name, std::string_view text) {
    Fd fd(::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (fd.get() < 0) return Errno();
    int r = ::fchmod(fd.get(), kFileMode) == 0 ? 0 : Errno();
    if (r == 0) r = ground::io::WriteAll(fd.get(), text.data(), text.size());
    if (r == 0 && ::fsync(fd.get()) != 0) r = Errno();
    if (r == 0) r = fd.close();
    return r;
}

}  // namespace

std::string ParentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int MakePrivateDirectories(const std::string& path) {
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != '/') continue;
        const std::string prefix = path.substr(0, end);
        if (prefix.back() == '/') continue;
        if (int r = MakePrivateFolder(prefix); r < 0) return r;
    }
    return 0;
}

int ExclusiveLock::Wait(const std::string& lockFile, std::optional<ExclusiveLock>& lock) {
    Fd fd(
        ::open(lockFile.c_str(), O_CREAT | O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kFileMode));
    if (fd.get() < 0) return Errno();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Errno();
    if (!S_ISREG(st.st_mode)) return -EEXIST;
    if ((st.st_mode & 07777) != kFileMode && st.st_uid == ::geteuid() &&
        ::fchmod(fd.get(), kFileMode) != 0)
        return Errno();
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return Errno();
    }
    lock.emplace(ExclusiveLock(fd.release()));
    return 0;
}

int ExclusiveLock::TryFolder(const std::string& folder, std::optional<ExclusiveLock>& lock) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Errno();
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Errno();
    lock.emplace(ExclusiveLock(fd.release()));
    return 0;
}

ExclusiveLock::~ExclusiveLock() = default;

int PlaceCompleteFile(const std::string& file, std::string_view text, bool mustBeNew) {
    const std::string temporary = file + ".new";
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return Errno();
    int r = WriteNewFile(temporary, text);
    if (r == 0) {
        if (mustBeNew) {
            r = ::link(temporary.c_str(), file.c_str()) == 0 ? 0 : Errno();
            // A file system without hard links: the lock holder is the only
            // writer, so a rename onto a name seen free is just as safe.
            struct stat st {};
            if ((r == -EPERM || r == -EOPNOTSUPP) && ::lstat(file.c_str(), &st) != 0 &&
                errno == ENOENT)
                r = ::rename(temporary.c_str(), file.c_str()) == 0 ? 0 : Errno();
        } else {
            r = ::rename(temporary.c_str(), file.c_str()) == 0 ? 0 : Errno();
        }
    }
    // After a link the temporary name is a second name of the file; after a
    // rename or a failure it names nothing or a file that must not stay.
    ::unlink(temporary.c_str());
    if (r == 0) r = FsyncFolder(ParentOf(file));
    return r;
}

}  // namespace tavrin::console_runtime
