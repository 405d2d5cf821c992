#include "cli/cli_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin::cli {
namespace {

constexpr std::size_t kFirstReadSize = 4096;

std::string SystemError(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

// Doubles the guarded buffer, keeping its first `length` bytes.
bool Grow(SecureBuffer& buffer, std::size_t length) {
    SecureBuffer bigger = SecureBuffer::TryAllocate(buffer.size() * 2);
    if (bigger.empty()) return false;
    if (length > 0) std::memcpy(bigger.data(), buffer.data(), length);
    buffer = std::move(bigger);
    return true;
}

}  // namespace

Output::~Output() {
    if (path_.empty() || committed_) return;
    file_.reset();
    ::unlink(path_.c_str());
}

bool Output::create(const std::string& path, std::string& error) {
    const int fd = ground::io::OpenAt(AT_FDCWD, path.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        error = "failed to open output file " + Quoted(path) + ": " + SystemError(fd);
        if (fd == -EEXIST) error += " (it is never replaced: name a new file, or remove it first)";
        return false;
    }
    file_ = ground::io::Fd(fd);
    path_ = path;
    // O_CREAT's mode passes through the umask, which can only take away.
    ::fchmod(fd, 0600);
    return true;
}

int Output::fd() const {
    return file_.valid() ? file_.get() : STDOUT_FILENO;
}

bool Output::isTerminal() const {
    return ::isatty(fd()) == 1;
}

bool Output::worldReadable() const {
    struct stat st {};
    return ground::io::FStat(fd(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IROTH) != 0;
}

bool Output::write(std::string_view text, std::string& error) {
    const int r = ground::io::WriteAll(fd(), text.data(), text.size());
    if (r == 0) return true;
    error = "failed to write output: " + SystemError(r);
    return false;
}

bool Output::commit(std::string& error) {
    if (file_.valid()) {
        if (const int r = file_.close(); r != 0) {
            error = "failed to write output file " + Quoted(path_) + ": " + SystemError(r);
            return false;
        }
    }
    committed_ = true;
    return true;
}

bool ReadInput(const std::string& path, std::size_t maxBytes, SecureBuffer& text,
               std::size_t& length, std::string& error, std::string_view kind) {
    ground::io::Fd opened;
    int fd = STDIN_FILENO;
    if (!path.empty() && path != "-") {
        fd = ground::io::OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
        if (fd < 0) {
            error =
                "failed to open " + std::string(kind) + " " + Quoted(path) + ": " + SystemError(fd);
            return false;
        }
        opened = ground::io::Fd(fd);
    }
    SecureBuffer buffer = SecureBuffer::TryAllocate(kFirstReadSize);
    length = 0;
    while (!buffer.empty()) {
        if (length == buffer.size() && (length >= maxBytes || !Grow(buffer, length))) break;
        const std::int64_t n = ground::io::Read(fd, buffer.data() + length, buffer.size() - length);
        if (n < 0) {
            error = "failed to read " + std::string(kind) + ": " + SystemError(static_cast<int>(n));
            return false;
        }
        if (n == 0) {
            text = std::move(buffer);
            return true;
        }
        length += static_cast<std::size_t>(n);
    }
    error = buffer.empty() || length < maxBytes
                ? "out of memory reading the input"
                : "the input is larger than " + std::to_string(maxBytes) + " bytes";
    return false;
}

std::string Quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

}  // namespace tavrin::cli
