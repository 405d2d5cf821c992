#include "drive_c.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>

#include <cerrno>

#include "failure.h"
#include "file_io.h"

namespace tavrin::platform {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

// mkdir -p: every missing component gets mode 0700; existing ones are left alone.
int MakeDirectories(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string prefix = path.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
    }
    return 0;
}

bool HasDrivePrefix(std::u16string_view path) {
    return path.size() >= 3 && (path[0] == u'c' || path[0] == u'C') && path[1] == u':' &&
           path[2] == u'\\';
}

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

// Surrogates must come in high-low pairs; a lone one has no file name bytes.
bool SurrogatesPaired(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

DriveC::DriveC(std::string hostDirectory) : hostDirectory_(std::move(hostDirectory)) {
    const std::string what = "Opening the drive C: folder " + hostDirectory_;
    if (hostDirectory_.empty()) throw FailureFromErrno(ENOENT, what, u"");
    if (int r = MakeDirectories(hostDirectory_); r < 0) throw FailureFromErrno(r, what, u"");
    int fd = io::OpenAt(AT_FDCWD, hostDirectory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) throw FailureFromErrno(fd, what, u"");
    dirFd_ = fd;
}

DriveC::~DriveC() {
    if (dirFd_ >= 0) io::Close(dirFd_);
}

std::optional<std::string> DriveC::MapPath(std::u16string_view path) {
    if (!HasDrivePrefix(path)) return std::nullopt;
    std::u16string_view name = path.substr(3);
    if (name.empty() || name == u"." || name == u"..") return std::nullopt;
    for (char16_t c : name) {
        if (ForbiddenInName(c)) return std::nullopt;
    }
    // Windows silently drops trailing spaces and dots, so "a." and "a" would be
    // the same file there; refuse rather than pick one meaning.
    if (name.back() == u' ' || name.back() == u'.') return std::nullopt;
    if (!SurrogatesPaired(name)) return std::nullopt;
    std::string utf8 = ToUtf8(name);
    if (utf8.size() > kMaxNameBytes) return std::nullopt;
    return utf8;
}

bool DriveC::LeadsOutside(std::u16string_view path) {
    if (!HasDrivePrefix(path)) return true;
    std::u16string_view name = path.substr(3);
    if (name == u"..") return true;
    return name.find_first_of(u"\\/") != std::u16string_view::npos;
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

}  // namespace tavrin::platform
