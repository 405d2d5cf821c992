#include "ground/drive_c.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "ground/file_io.h"
#include "ground/utf_text.h"

namespace tavrin::ground {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool ForbiddenInName(char16_t c) {
    if (c < 0x20) return true;
    switch (c) {
        case u'<':
        case u'>':
        case u':':
        case u'"':
        case u'|':
        case u'?':
        case u'*':
        case u'\\':
        case u'/':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool HasDriveCPrefix(std::u16string_view path) {
    return path.size() >= 3 && (path[0] == u'c' || path[0] == u'C') && path[1] == u':' &&
           path[2] == u'\\';
}

bool LeadsOutsideDriveC(std::u16string_view path) {
    if (!HasDriveCPrefix(path)) return true;
    const std::u16string_view name = path.substr(3);
    return name == u".." || name.find_first_of(u"\\/") != std::u16string_view::npos;
}

DriveC::DriveC(std::string hostDirectory) : hostDirectory_(std::move(hostDirectory)) {
    const int fd = hostDirectory_.empty() ? -ENOENT
                                          : io::OpenAt(AT_FDCWD, hostDirectory_.c_str(),
                                                       O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(-fd, std::generic_category(),
                                "Opening the drive C: folder " + hostDirectory_);
    }
    dirFd_ = fd;
}

DriveC::~DriveC() {
    if (dirFd_ >= 0) io::Close(dirFd_);
}

std::optional<std::string> DriveC::MapPath(std::u16string_view path) {
    if (!HasDriveCPrefix(path)) return std::nullopt;
    std::u16string_view name = path.substr(3);
    if (name.empty() || name == u"." || name == u"..") return std::nullopt;
    for (char16_t c : name) {
        if (ForbiddenInName(c)) return std::nullopt;
    }
    // Windows silently drops trailing spaces and dots, so "a." and "a" would be
    // the same file there; refuse rather than pick one meaning.
    if (name.back() == u' ' || name.back() == u'.') return std::nullopt;
    // A lone surrogate has no file name bytes.
    std::optional<std::string> utf8 = Utf16ToUtf8Strict(name);
    if (!utf8 || utf8->size() > kMaxNameBytes) return std::nullopt;
    return utf8;
}

int DriveC::openBeneath(const std::string& name, int flags, mode_t mode) const {
    // Only plain names: the fallback below guards the last component alone,
    // so a name with separators or ".." must never reach it.
    if (name.empty()) return -ENOENT;
    if (name == ".." || name.find('/') != std::string::npos) return -EXDEV;
    flags |= O_CLOEXEC;
    int fd =
        io::OpenAt2(dirFd_, name.c_str(), flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
    if (fd != -ENOSYS) return fd;
    return io::OpenAt(dirFd_, name.c_str(), flags | O_NOFOLLOW, mode);
}

}  // namespace tavrin::ground
