#include "cli/stream_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "cli/cli_files.h"

namespace tavrin::cli {
namespace {

// The descriptor a path names by number, or -1: /dev/stdout and /dev/stderr,
// /dev/fd/N and /proc/self/fd/N. Written through the descriptor itself, not
// opened again, so that a target the shell opened for appending is appended
// to and never truncated.
int NamedDescriptor(std::string_view path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder)) continue;
        const std::string_view number = path.substr(folder.size());
        int fd = -1;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), fd);
        if (ec != std::errc() || end != number.data() + number.size() || fd < 0) return -1;
        return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
    }
    return -1;
}

bool NotAFile(const struct stat& st) {
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

bool StreamTarget::open(const std::string& path, std::string& error) {
    if (const int fd = NamedDescriptor(path); fd >= 0) {
        fd_ = fd;
        return true;
    }
    // Only where the path, followed to its end, is neither a file nor a
    // folder: a link to a regular file stays the library's to refuse.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !NotAFile(st)) return false;
    // A FIFO's open waits for its reader, as a write to a pipe does.
    const int fd = ground::io::OpenAt(AT_FDCWD, path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        error = "failed to open output " + Quoted(path) + ": " + std::strerror(-fd);
        return true;
    }
    owned_ = ground::io::Fd(fd);
    fd_ = fd;
    return true;
}

}  // namespace tavrin::cli
