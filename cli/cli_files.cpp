/*
 * Opens, reads and writes the files and standard streams of the command-line tools. An Output owns
 * a named file from create() until commit(), and its destructor removes the file if commit() did
 * not succeed; with no create() it stands for standard output. ReadInput opens a name through
 * OpenForReading and leaves the reading to ReadDescriptor, which fills a SecretText by calling
 * room(), reading into it and then reporting the bytes with grew(). StartProcess has to run before
 * a tool opens its files.
 */
#include "cli/cli_files.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ground/process_guard.h"

namespace tavrin::cli {
namespace {

// Enough for a passphrase or a key file of a few keys in one block.
constexpr std::size_t kFirstSize = 4096;

// The ground::io calls report a failure as a negative errno, so the sign is turned back here:
// -ENOENT gives the text for ENOENT.
std::string SystemError(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

}  // namespace

// `path_` is empty for standard output and after a failed create(), so a file this object did not
// make is not removed.
Output::~Output() {
    if (path_.empty() || committed_) return;
    file_.reset();
    ::unlink(path_.c_str());
}

bool Output::create(const std::string& path, std::string& error) {
    // O_EXCL makes the call fail when the name exists, even as a dangling link, so the check and
    // the creation are one step.
    const int fd = ground::io::OpenAt(AT_FDCWD, path.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        error = "failed to open output file " + Quoted(path) + ": " + SystemError(fd);
        if (fd == -EEXIST) error += " (it is never replaced: name a new file, or remove it first)";
        return false;
    }
    // The path is kept only once the file exists. Setting it before the open would make the
    // destructor delete a file that was already there.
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

void WidenPipe(int fd) {
    constexpr int kPipeBytes = 1 << 20;
    struct stat st {};
    if (ground::io::FStat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    // A pipe that is already larger is left alone, since setting the size would shrink it. A
    // failed query gives -1 and goes on to the attempt below.
    if (::fcntl(fd, F_GETPIPE_SZ) >= kPipeBytes) return;
    ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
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
    // A failed close returns before `committed_` is set, so the destructor still removes the
    // incomplete file. For standard output there is nothing to close.
    if (file_.valid()) {
        if (const int r = file_.close(); r != 0) {
            error = "failed to write output file " + Quoted(path_) + ": " + SystemError(r);
            return false;
        }
    }
    committed_ = true;
    return true;
}

// The span covers all free space, which may be more than `wanted`. Growth doubles from 4096: with
// 4000 bytes held and 5000 wanted, 8192 leaves 4192 and is too small, so 16384 is taken. Growing
// moves the text, so views and spans obtained earlier must not be used afterwards.
std::span<unsigned char> SecretText::room(std::size_t wanted) {
    if (buffer_.size() - length_ < wanted) {
        std::size_t size = std::max(buffer_.size(), kFirstSize);
        while (size - length_ < wanted) {
            // Another doubling would wrap around, so a size this large is treated as out of
            // memory.
            if (size > SIZE_MAX / 2) return {};
            size *= 2;
        }
        SecureBuffer bigger = SecureBuffer::TryAllocate(size);
        if (bigger.empty()) return {};
        if (length_ > 0) std::memcpy(bigger.data(), buffer_.data(), length_);
        buffer_ = std::move(bigger);  // the old block is zeroed as it is freed
    }
    return buffer_.bytes().subspan(length_);
}

bool SecretText::append(char c) {
    const std::span<unsigned char> free = room(1);
    if (free.empty()) return false;
    free[0] = static_cast<unsigned char>(c);
    grew(1);
    return true;
}

void SecretText::shrink(std::size_t n) {
    // A larger `n` changes nothing, so this cannot bring unwritten bytes into the text.
    if (n >= length_) return;
    sodium_memzero(buffer_.data() + n, length_ - n);
    length_ = n;
}

void SecretText::wipe() {
    buffer_.reset();
    length_ = 0;
}

int OpenForReading(const std::string& path, std::string& error, std::string_view kind) {
    const std::string what = std::string(kind) + " " + Quoted(path);
    // O_NOCTTY keeps a terminal opened by name from becoming the controlling terminal of the
    // process.
    const int fd = ground::io::OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        error = "failed to open " + what + ": " + SystemError(fd);
        return -1;
    }
    struct stat st {};
    if (ground::io::FStat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = "failed to open " + what + ": it is a folder, not a file";
        return -1;
    }
    return fd;
}

bool ReadInput(const std::string& path, std::size_t maxBytes, SecretText& text, std::string& error,
               std::string_view kind) {
    // Holds only a descriptor opened here; standard input is never put into it and so stays open.
    ground::io::Fd opened;
    int fd = STDIN_FILENO;
    if (!path.empty() && path != "-") {
        fd = OpenForReading(path, error, kind);
        if (fd < 0) return false;
        opened = ground::io::Fd(fd);
    }
    const std::string what =
        std::string(kind) + " " + (fd == STDIN_FILENO ? "(standard input)" : Quoted(path));
    return ReadDescriptor(fd, maxBytes, text, error, what);
}

bool ReadDescriptor(int fd, std::size_t maxBytes, SecretText& text, std::string& error,
                    std::string_view what) {
    // The input replaces whatever `text` held; it is not appended.
    text.wipe();
    while (true) {
        const std::span<unsigned char> free = text.room(1);
        if (free.empty()) {
            error = "out of memory reading the " + std::string(what);
            return false;
        }
        // Asks for up to one byte beyond the limit: with a limit of 10, an 11th byte proves the
        // input too large, while exactly 10 pass. The subtraction cannot go below zero, since a
        // longer text has already returned; `maxBytes` itself must be below SIZE_MAX.
        const std::size_t want = std::min(free.size(), maxBytes + 1 - text.size());
        const std::int64_t n = ground::io::Read(fd, free.data(), want);
        if (n < 0) {
            error = "failed to read " + std::string(what) + ": " + SystemError(static_cast<int>(n));
            return false;
        }
        if (n == 0) return true;
        text.grew(static_cast<std::size_t>(n));
        if (text.size() > maxBytes) {
            text.wipe();
            error = "the " + std::string(what) + " is larger than " + std::to_string(maxBytes) +
                    " bytes";
            return false;
        }
    }
}

bool IsSameFile(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    // Inode numbers are unique only within one device, so both are compared. A path that does not
    // exist gives false, and a link is compared as itself, not as its target.
    return ground::io::FStat(fd, &open) == 0 &&
           ground::io::FStatAt(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool StartProcess() {
    DisableCoreDumps();  // best effort: a refusal leaves the limit the user set
    if (OpenClosedStandardDescriptors()) return true;
    std::fputs("error: a closed standard descriptor could not be opened on /dev/null\n", stderr);
    return false;
}

std::string Quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

}  // namespace tavrin::cli
