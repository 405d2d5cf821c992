#include "ground/stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "ground/atomic_file.h"
#include "ground/file_io.h"

namespace tavrin::ground {
namespace {

constexpr std::size_t kHexDigits = 16;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Removes `name` when it is a left-over temporary file; true when it did.
bool RemoveIfStale(int dirFd, const char* name) {
    const int fd =
        io::OpenAt(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    const io::Fd file(fd);
    struct stat opened {
    }, named{};
    if (io::FStat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1) {
        return false;
    }
    // A live writer holds the lock for as long as the name is there.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    // Still the same file at the name (none renamed onto it meanwhile).
    if (io::FStatAt(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        return false;
    }
    return io::UnlinkAt(dirFd, name, 0) == 0;
}

}  // namespace

bool IsTemporaryFileName(const char* name) {
    const std::string_view text(name);
    const std::string_view prefix(kTempFilePrefix);
    if (text.size() < prefix.size() + 2 + kHexDigits || text.substr(0, prefix.size()) != prefix) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - kHexDigits - 1);
    return tail[0] == '-' &&
           tail.find_first_not_of("0123456789abcdef", 1) == std::string_view::npos;
}

int RemoveStaleTemporaries(int dirFd) {
    const int listed = io::OpenAt(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (listed < 0) return 0;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listed));
    if (!dir) {
        ::close(listed);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (IsTemporaryFileName(entry->d_name) && RemoveIfStale(dirFd, entry->d_name)) ++removed;
    }
    return removed;
}

}  // namespace tavrin::ground
