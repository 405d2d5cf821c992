#include "console_runtime/sample_folder.h"

#include <fcntl.h>

#include <cerrno>

#include "console_runtime/failure.h"
#include "console_runtime/private_files.h"
#include "console_runtime/system_calls.h"

namespace tavrin::console_runtime {

namespace {

bool HasDrivePrefix(std::u16string_view path) {
    return path.size() >= 3 && (path[0] == u'c' || path[0] == u'C') && path[1] == u':' &&
           path[2] == u'\\';
}

bool SampleNameCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'.' || c == u'-' || c == u'_';
}

}  // namespace

SampleFolder::SampleFolder(std::string hostDirectory) : hostDirectory_(std::move(hostDirectory)) {
    const std::string what = "Opening the drive C: folder " + hostDirectory_;
    if (hostDirectory_.empty()) throw FailureFromErrno(ENOENT, what, u"");
    if (int r = MakePrivateDirectories(hostDirectory_); r < 0) throw FailureFromErrno(r, what, u"");
    const int fd =
        sys::OpenAt(AT_FDCWD, hostDirectory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) throw FailureFromErrno(fd, what, u"");
    dirFd_ = fd;
}

SampleFolder::~SampleFolder() {
    sys::Close(dirFd_);
}

std::optional<std::string> SampleFolder::SampleName(std::u16string_view path) {
    if (!HasDrivePrefix(path)) return std::nullopt;
    const std::u16string_view name = path.substr(3);
    if (name.empty() || name == u"." || name == u"..") return std::nullopt;
    std::string ascii;
    for (char16_t c : name) {
        if (!SampleNameCharacter(c)) return std::nullopt;
        ascii += static_cast<char>(c);
    }
    return ascii;
}

bool SampleFolder::LeadsOutside(std::u16string_view path) {
    if (!HasDrivePrefix(path)) return true;
    const std::u16string_view name = path.substr(3);
    return name == u".." || name.find_first_of(u"\\/") != std::u16string_view::npos;
}

int SampleFolder::open(const std::string& name, int flags, mode_t mode) const {
    return sys::OpenAt(dirFd_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int SampleFolder::remove(const std::string& name) const {
    return sys::UnlinkAt(dirFd_, name.c_str(), 0);
}

int SampleFolder::stat(const std::string& name, struct stat* out) const {
    return sys::LStatAt(dirFd_, name.c_str(), out);
}

int SampleFolder::rename(const std::string& from, const std::string& to) const {
    return sys::RenameAt(dirFd_, from.c_str(), to.c_str());
}

int SampleFolder::sync() const {
    // The folder's own descriptor is O_PATH, which fsync does not take.
    sys::Fd folder(sys::OpenAt(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (folder.get() < 0) return folder.release();
    return sys::Fsync(folder.get());
}

}  // namespace tavrin::console_runtime
