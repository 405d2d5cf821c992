/*
 * Carries out file steps relative to one folder descriptor, which drive_ holds from construction
 * on. SampleName turns a drive C: path into the bare name those steps take. To build a file
 * unseen, a caller writes to the descriptor from openUnnamed, has nameUnnamed link it in, then
 * calls sync. The steps return negative errno values, while the constructors throw Failure.
 * DriveLock locks the folder separately, and SampleFolder does not check that it is held.
 */
#include "console_runtime/sample_folder.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "console_runtime/failure.h"
#include "console_runtime/private_files.h"
#include "ground/atomic_file.h"
#include "ground/drive_c.h"
#include "ground/file_io.h"

namespace tavrin::console_runtime {

namespace io = ground::io;

namespace {

bool SampleNameCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'.' || c == u'-' || c == u'_';
}

// Creates the folder and opens it; a Failure naming the folder when either fails.
ground::DriveC CreateAndOpen(const std::string& hostDirectory) {
    const std::string what = "Opening the drive C: folder " + hostDirectory;
    // MakePrivateDirectories returns 0 for an empty path without making anything, so that case is
    // refused here.
    if (hostDirectory.empty()) throw FailureFromErrno(ENOENT, what, u"");
    if (int r = MakePrivateDirectories(hostDirectory); r < 0) throw FailureFromErrno(r, what, u"");
    try {
        return ground::DriveC(hostDirectory);
    } catch (const std::system_error& e) {
        throw FailureFromErrno(e.code().value(), what, u"");
    }
}

}  // namespace

SampleFolder::SampleFolder(const std::string& hostDirectory)
    : drive_(CreateAndOpen(hostDirectory)) {}

std::optional<std::string> SampleFolder::SampleName(std::u16string_view path) {
    if (!ground::HasDriveCPrefix(path)) return std::nullopt;
    const std::u16string_view name = path.substr(3);
    // Both dot names would pass the character check below, yet they name folders.
    if (name.empty() || name == u"." || name == u"..") return std::nullopt;
    std::string ascii;
    for (char16_t c : name) {
        // No slash passes, so the name stays a single path component; what passes is ASCII, so the
        // cast loses nothing.
        if (!SampleNameCharacter(c)) return std::nullopt;
        ascii += static_cast<char>(c);
    }
    return ascii;
}

int SampleFolder::open(const std::string& name, int flags, mode_t mode) const {
    return io::OpenAt(dirFd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int SampleFolder::remove(const std::string& name) const {
    return io::UnlinkAt(dirFd(), name.c_str(), 0);
}

int SampleFolder::stat(const std::string& name, struct stat* out) const {
    return io::FStatAt(dirFd(), name.c_str(), out, AT_SYMLINK_NOFOLLOW);
}

int SampleFolder::rename(const std::string& from, const std::string& to) const {
    return io::RenameAt(dirFd(), from.c_str(), dirFd(), to.c_str());
}

namespace {

std::string ProcFdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

int SampleFolder::openUnnamed(mode_t mode) const {
    // Adding O_EXCL here would stop nameUnnamed from linking the file later.
    const int fd = io::OpenAt(dirFd(), ".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode);
    // Without O_TMPFILE the flag reads as a plain O_DIRECTORY open: EISDIR.
    if (fd == -EISDIR || fd == -EINVAL || fd == -EOPNOTSUPP) return -EOPNOTSUPP;
    if (fd < 0) return fd;
    io::Fd owned(fd);
    // The name is given through the descriptor's /proc link.
    struct stat st {};
    // Following the link now shows whether nameUnnamed can use it, before the caller writes any
    // data.
    if (const int r = io::FStatAt(AT_FDCWD, ProcFdPath(fd).c_str(), &st, 0); r < 0)
        return r == -ENOENT ? -EOPNOTSUPP : r;
    return owned.release();
}

int SampleFolder::nameUnnamed(int fd, const std::string& name) const {
    // Without AT_SYMLINK_FOLLOW, linkat would try to link the /proc symlink itself. A name already
    // taken gives -EEXIST, never a replacement.
    return io::LinkAt(AT_FDCWD, ProcFdPath(fd).c_str(), dirFd(), name.c_str(), AT_SYMLINK_FOLLOW);
}

int SampleFolder::removeStaleTemporaries() const {
    const int listing = io::OpenAt(dirFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (listing < 0) return listing;
    // On success the stream owns the descriptor and closedir closes it; on failure it must be
    // closed here.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
    if (!dir) {
        // Saved first because the close may change errno.
        const int err = errno;
        io::Close(listing);
        return -err;
    }
    const std::string_view prefix = ground::kTempFilePrefix;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat st {};
        // Folders and symbolic links with the prefix stay, as does an entry that stat cannot read.
        if (name.compare(0, prefix.size(), prefix) != 0 || stat(name, &st) < 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (const int r = remove(name); r < 0) return r;
        ++removed;
    }
    return removed;
}

int SampleFolder::sync() const {
    // The folder's own descriptor is O_PATH, which fsync does not take.
    io::Fd folder(io::OpenAt(dirFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    // The failed open left its -errno in the holder, so release hands back that code.
    if (folder.get() < 0) return folder.release();
    return io::Fsync(folder.get());
}

DriveLock::DriveLock(const std::string& folder) {
    const std::string what = "Opening the drive C: folder " + folder;
    if (int r = MakePrivateDirectories(folder); r < 0) throw FailureFromErrno(r, what, u"");
    const int r = ExclusiveLock::TryFolder(folder, lock_);
    // flock belongs to the open file description, so a second DriveLock on the folder within this
    // process also ends here.
    if (r == -EWOULDBLOCK)
        throw Failure(ErrorNumber::DriveInUse,
                      "Another TavrinSDKTest is using the drive C: folder " + folder +
                          "; only one may use a folder at a time");
    if (r < 0) throw FailureFromErrno(r, what, u"");
}

}  // namespace tavrin::console_runtime
