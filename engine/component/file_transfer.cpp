/*
 * Replaces a target file in drive C: with content that a caller's callback makes from a source
 * file, and turns path arguments into the names this works on. TransferFile opens the source,
 * compares the target with it, lets the callback fill an AtomicFileWriter and commits last, so a
 * failure at an earlier step returns before the commit. Errors on the source and on the target go
 * through separate errno mappings. The parsers fill their outputs only on success.
 */
#include "component/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>

namespace tavrin {

namespace io = ground::io;

namespace {

// Opens NAME read-only beneath drive C: (non-blocking, so a FIFO cannot hang
// the call) and refuses anything but a regular file.
EngineStatus OpenSource(const ground::DriveC& drive, const std::string& name,
                        OpenedSource& source) {
    const int fd = drive.openBeneath(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return SourceStatusForErrno(fd);
    io::Fd owned(fd);
    struct stat st {};
    if (int rc = io::FStat(owned.get(), &st); rc < 0) return SourceStatusForErrno(rc);
    // Tested on the open descriptor, not on the name, so the file checked here is the one read
    // later, even if the name comes to point elsewhere.
    if (!S_ISREG(st.st_mode)) return EngineStatus::SourceUnreadable;
    source.fd = std::move(owned);
    source.size = static_cast<std::uint64_t>(st.st_size);
    source.device = st.st_dev;
    source.inode = st.st_ino;
    return EngineStatus::Ok;
}

// SameFile when an existing target is the source itself (same device and
// inode, e.g. through a hard link); Ok when the target is absent or another
// file.
EngineStatus CheckTargetIsNotSource(const ground::DriveC& drive, const std::string& targetName,
                                    const OpenedSource& source) {
    struct stat st {};
    // Not following a link: a link at the target is replaced, never written through.
    const int rc = io::FStatAt(drive.directoryFd(), targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (rc == -ENOENT) return EngineStatus::Ok;
    if (rc < 0) return TargetStatusForErrno(rc);
    // Inode numbers are unique only within one device, so both fields must match.
    if (st.st_dev == source.device && st.st_ino == source.inode) return EngineStatus::SameFile;
    return EngineStatus::Ok;
}

}  // namespace

EngineStatus TransferFile(const ground::DriveC& drive, const std::string& sourceName,
                          const std::string& targetName, TargetRule rule, const FillTarget& fill) {
    // Equal names are refused before anything is opened, so the answer is SameFile even when the
    // source does not exist.
    if (rule == TargetRule::Distinct && sourceName == targetName) return EngineStatus::SameFile;
    OpenedSource source;
    if (auto status = OpenSource(drive, sourceName, source); status != EngineStatus::Ok) {
        return status;
    }
    if (rule == TargetRule::Distinct) {
        if (auto status = CheckTargetIsNotSource(drive, targetName, source);
            status != EngineStatus::Ok) {
            return status;
        }
    }
    ground::AtomicFileWriter writer(drive, targetName);
    // Opened only after the source checks, so a refused call never gets as far as a temporary
    // file.
    if (int rc = writer.open(); rc < 0) return TargetStatusForErrno(rc);
    if (auto status = fill(source, writer); status != EngineStatus::Ok) {
        return status;  // the writer's destructor removes the temporary file
    }
    if (int rc = writer.commit(); rc < 0) return TargetStatusForErrno(rc);
    return EngineStatus::Ok;
}

// The path arguments.

EngineStatus MapPathArgument(std::u16string_view text, PathArgument& path) {
    auto name = ground::DriveC::MapPath(text);
    if (!name) return EngineStatus::PathRefused;
    path.text = std::u16string(text);
    path.name = std::move(*name);
    return EngineStatus::Ok;
}

EngineStatus ParseOnePath(std::u16string_view arg, PathArgument& path) {
    if (arg.empty() || arg.find(u' ') != std::u16string_view::npos) {
        return EngineStatus::BadArgument;
    }
    return MapPathArgument(arg, path);
}

EngineStatus ParseTwoPaths(std::u16string_view arg, PathArgument& source, PathArgument& target) {
    if (std::count(arg.begin(), arg.end(), u' ') != 1) return EngineStatus::BadArgument;
    const std::size_t space = arg.find(u' ');
    // In "c:\a.txt c:\b.enc" the space is at 8: the source is characters 0 to 7 and the target
    // starts at 9. A space at either end would leave one path empty.
    if (space == 0 || space + 1 == arg.size()) return EngineStatus::BadArgument;
    // Parsed into locals first, so a bad second path leaves both outputs as they were.
    PathArgument src, dst;
    if (auto status = MapPathArgument(arg.substr(0, space), src); status != EngineStatus::Ok) {
        return status;
    }
    if (auto status = MapPathArgument(arg.substr(space + 1), dst); status != EngineStatus::Ok) {
        return status;
    }
    source = std::move(src);
    target = std::move(dst);
    return EngineStatus::Ok;
}

std::u16string WithExtension(std::u16string_view path, std::u16string_view extension) {
    const std::size_t separator = path.find_last_of(u"\\:");
    const std::size_t nameStart = separator == std::u16string_view::npos ? 0 : separator + 1;
    const std::size_t dot = path.rfind(u'.');
    std::u16string result(path);
    // A dot before the file name belongs to a directory: in "c:\a.b\notes" the dot is at 4 and the
    // name starts at 7, so nothing is cut and the result ends in "notes.enc". Only the last
    // extension goes: "a.tar.gz" becomes "a.tar.enc".
    if (dot != std::u16string_view::npos && dot >= nameStart) result.resize(dot);
    result += u'.';
    result += extension;
    return result;
}

}  // namespace tavrin
