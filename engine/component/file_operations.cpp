// The frame every file operation runs in (file_operations.h): the path
// arguments parsed, the source opened, the target written through a
// temporary file and replaced only on success.
#include "component/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "age/age_file.h"
#include "age_api/status.h"

namespace tavrin {

// The frame.

namespace io = ground::io;

namespace {

// Opens NAME read-only beneath drive C: (non-blocking, so a FIFO cannot hang
// the call) and refuses anything but a regular file.
EngineStatus OpenSource(const ground::DriveC& drive, const std::string& name,
                        OpenedSource& source) {
    // O_NOCTTY keeps a terminal device from becoming the process's controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = drive.openBeneath(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // The descriptor is passed on untested, so one check of rc handles a failed open as well.
    if (const int rc = ground::TakeSource(fd, source); rc < 0) return SourceStatusForErrno(rc);
    // Tested after the open, on the source actually held, rather than on the name beforehand.
    if (!source.regular()) return EngineStatus::SourceUnreadable;
    return EngineStatus::Ok;
}

}  // namespace

EngineStatus TransferFile(const ground::DriveC& drive, const std::string& sourceName,
                          const std::string& targetName, TargetRule rule, const FillTarget& fill) {
    const bool distinct = rule == TargetRule::Distinct;
    // A cheap early answer for equal names, before anything is opened. Two different names for one
    // file are left to target.open below.
    if (distinct && sourceName == targetName) return EngineStatus::SameFile;
    OpenedSource source;
    if (auto status = OpenSource(drive, sourceName, source); status != EngineStatus::Ok) {
        return status;
    }
    ground::FileReplacement target;
    // Passing the source asks for the check that the target is another file; null skips it for
    // InPlace, where both are the same. kTargetIsSource is tested before rc is translated as an
    // errno.
    if (const int rc = target.open(drive, targetName, distinct ? &source : nullptr); rc != 0) {
        return rc == ground::kTargetIsSource ? EngineStatus::SameFile : TargetStatusForErrno(rc);
    }
    // The fill's own status goes back unchanged, and the target still has its old content.
    if (auto status = fill(source, target.writer()); status != EngineStatus::Ok) {
        return status;  // the writer's destructor removes the temporary file
    }
    // Only here does the new content take the target's place, so a failure is reported as one of
    // the target.
    if (const int rc = target.commit(); rc < 0) return TargetStatusForErrno(rc);
    return EngineStatus::Ok;
}

// The path arguments.

EngineStatus MapPathArgument(std::u16string_view text, PathArgument& path) {
    // Both fields are set only after the mapping succeeds; a refused path leaves the output as it
    // was.
    auto name = ground::DriveC::MapPath(text);
    if (!name) return EngineStatus::PathRefused;
    path.text = std::u16string(text);
    path.name = std::move(*name);
    return EngineStatus::Ok;
}

EngineStatus ParseOnePath(std::u16string_view arg, PathArgument& path) {
    // A space separates paths in the two-path form, so none is accepted inside a path here either.
    if (arg.empty() || arg.find(u' ') != std::u16string_view::npos) {
        return EngineStatus::BadArgument;
    }
    return MapPathArgument(arg, path);
}

EngineStatus ParseTwoPaths(std::u16string_view arg, PathArgument& source, PathArgument& target) {
    // Also refuses empty text (no space) and a path containing a space: "c:\a b c:\d" has two.
    if (std::count(arg.begin(), arg.end(), u' ') != 1) return EngineStatus::BadArgument;
    const std::size_t space = arg.find(u' ');
    // An empty half: in "c:\a " the space is at 4 and the size is 5.
    if (space == 0 || space + 1 == arg.size()) return EngineStatus::BadArgument;
    // Parsed into locals so that a bad second path leaves both outputs untouched.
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
    // The name starts after the last backslash or, as in "c:notes", after the colon.
    const std::size_t separator = path.find_last_of(u"\\:");
    const std::size_t nameStart = separator == std::u16string_view::npos ? 0 : separator + 1;
    const std::size_t dot = path.rfind(u'.');
    std::u16string result(path);
    // Only a dot within the name counts. In "c:\a.b\notes" the dot is at 4 and the name starts at
    // 7, so nothing is cut and "enc" gives "c:\a.b\notes.enc". Only the last extension goes:
    // "c:\a.tar.gz" becomes "c:\a.tar.enc".
    if (dot != std::u16string_view::npos && dot >= nameStart) result.resize(dot);
    result += u'.';
    result += extension;
    return result;
}

}  // namespace tavrin
