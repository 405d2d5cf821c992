/*
 * Carries out file steps that name their files by number: opening for output or random access,
 * writing lines, reading one-byte records, taking the length, closing and deleting. The map open_
 * ties them together, holding for each number the descriptor, the path as given (for messages),
 * the mapped name and the mode. Steps that take a path go through mapOrThrow, and steps on an open
 * file go through fileFor, so a number must be opened before it is used. Errors leave as Failure
 * exceptions whose text begins with the operation.
 */
#include "file_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "code_page.h"
#include "failure.h"
#include "sample_folder.h"
#include "system_calls.h"

namespace tavrin::platform {

namespace {

// The operation text already names the file, so the path is passed empty to keep it from appearing
// twice.
Failure FailureFor(int err, const std::string& operation) {
    return FailureFromErrno(err, operation, u"");
}

std::string NumberText(int fileNumber) {
    return "file #" + std::to_string(fileNumber);
}

// Opens `name` beneath drive C: without blocking (a FIFO must not hang the
// step), refuses anything but a regular file, then makes the descriptor
// blocking again. Returns the descriptor or throws.
int OpenRegular(const SampleFolder& drive, const std::string& name, int flags, mode_t mode,
                const std::string& operation) {
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal of the process
    // before the type check below can refuse it.
    int fd = drive.open(name, flags | O_NONBLOCK | O_NOCTTY, mode);
    if (fd == -ENXIO)  // a FIFO without a reader, or a device that is absent
        throw Failure(ErrorNumber::FileExists, operation + ": not a regular file");
    if (fd < 0) throw FailureFor(fd, operation);
    // Closes the descriptor on every throw below; release() at the end hands it to the caller.
    sys::Fd owner(fd);
    struct stat st {};
    if (int r = sys::FStat(fd, &st); r < 0) throw FailureFor(r, operation);
    // A directory can be opened for reading without an error, so it has to be caught here.
    if (S_ISDIR(st.st_mode)) throw FailureFor(EISDIR, operation);
    if (!S_ISREG(st.st_mode))
        throw Failure(ErrorNumber::FileExists, operation + ": not a regular file");
    // The current flags are read first so that only O_NONBLOCK is cleared and the others stay set.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) throw FailureFor(errno, operation);
    return owner.release();
}

}  // namespace

FileSteps::FileSteps(const SampleFolder& drive) : drive_(drive) {}

FileSteps::~FileSteps() {
    // Close errors are ignored here, as a destructor must not throw; call CloseAll first to learn
    // of them.
    for (auto& [number, file] : open_) sys::Close(file.fd);
}

std::string FileSteps::mapOrThrow(std::u16string_view path, const std::string& operation) const {
    auto name = SampleFolder::SampleName(path);
    if (name) return *name;
    // The path is already refused at this point; this only decides which error number and message
    // it gets.
    if (SampleFolder::LeadsOutside(path))
        throw Failure(ErrorNumber::PathRefused, operation + ": path leads outside drive C:");
    throw Failure(ErrorNumber::BadFileName, operation + ": bad file name");
}

const FileSteps::OpenFile& FileSteps::fileFor(int fileNumber, std::string_view step) const {
    auto it = open_.find(fileNumber);
    if (it == open_.end()) {
        throw Failure(ErrorNumber::FileNotOpen,
                      std::string(step) + " " + NumberText(fileNumber) + ": file not open");
    }
    // The reference points into open_, so it must not be used after the entry is removed, as
    // CloseAll does.
    return it->second;
}

void FileSteps::OpenForOutput(int fileNumber, std::u16string_view path) {
    const std::string operation = "Opening " + ToUtf8(path) + " for output";
    // Checked before the path is touched, so a number already in use neither creates nor empties a
    // file.
    if (open_.count(fileNumber)) {
        throw Failure(ErrorNumber::FileAlreadyOpen,
                      operation + ": " + NumberText(fileNumber) + " is already open");
    }
    std::string name = mapOrThrow(path, operation);
    // Emptied only once it is known to be a regular file.
    int fd = OpenRegular(drive_, name, O_WRONLY | O_CREAT, 0644, operation);
    // Closes the file if the truncation fails; the number then stays free.
    sys::Fd owner(fd);
    if (::ftruncate(fd, 0) != 0) throw FailureFor(errno, operation);
    open_.emplace(fileNumber, OpenFile{owner.release(), std::u16string(path), name, true});
}

void FileSteps::PrintLine(int fileNumber, std::u16string_view text) {
    const OpenFile& file = fileFor(fileNumber, "Writing to");
    const std::string operation = "Writing to " + ToUtf8(file.path);
    // Files opened by OpenRandom are read-only; testing the mode here gives BadFileMode instead of
    // an errno from the write.
    if (!file.output) {
        throw Failure(ErrorNumber::BadFileMode, operation + ": file not open for output");
    }
    std::string bytes = EncodeAnsi(text);
    // The line end joins the text before writing, so both go out in one WriteAll.
    bytes += "\r\n";
    if (int r = sys::WriteAll(file.fd, bytes.data(), bytes.size()); r < 0)
        throw FailureFor(r, operation);
}

void FileSteps::OpenRandom(int fileNumber, std::u16string_view path) {
    const std::string operation = "Opening " + ToUtf8(path) + " for random access";
    if (open_.count(fileNumber)) {
        throw Failure(ErrorNumber::FileAlreadyOpen,
                      operation + ": " + NumberText(fileNumber) + " is already open");
    }
    std::string name = mapOrThrow(path, operation);
    int fd = OpenRegular(drive_, name, O_RDONLY, 0, operation);
    open_.emplace(fileNumber, OpenFile{fd, std::u16string(path), name, false});
}

std::int64_t FileSteps::Length(int fileNumber) {
    const OpenFile& file = fileFor(fileNumber, "Taking the length of");
    struct stat st {};
    if (int r = sys::FStat(file.fd, &st); r < 0)
        throw FailureFor(r, "Taking the length of " + ToUtf8(file.path));
    // Asked of the kernel each time. PrintLine keeps no buffer of its own, so lines already
    // written are included.
    return st.st_size;
}

char16_t FileSteps::GetRecord(int fileNumber, std::int64_t recordNumber) {
    const OpenFile& file = fileFor(fileNumber, "Reading from");
    const std::string operation =
        "Reading record " + std::to_string(recordNumber) + " of " + ToUtf8(file.path);
    if (file.output) {
        throw Failure(ErrorNumber::BadFileMode, operation + ": file not open for random access");
    }
    if (recordNumber < 1)
        throw Failure(ErrorNumber::BadRecordNumber, operation + ": bad record number");
    unsigned char byte = 0;
    // Records are one byte long and numbered from 1: record 1 is at offset 0 and record 5 at
    // offset 4. A result of 0 means that the offset is at or beyond the end.
    std::int64_t r = sys::PRead(file.fd, &byte, 1, recordNumber - 1);
    if (r < 0) throw FailureFor(static_cast<int>(r), operation);
    if (r == 0)
        throw Failure(ErrorNumber::BadRecordNumber, operation + ": past the end of the file");
    return AnsiByteToChar(byte);
}

void FileSteps::CloseAll() {
    // Close every file even when one reports an error, then report the first.
    std::optional<Failure> first;
    for (auto& [number, file] : open_) {
        int r = sys::Close(file.fd);
        if (r < 0 && !first) first = FailureFor(r, "Closing " + ToUtf8(file.path));
    }
    // The map is emptied before the throw; otherwise the destructor or another CloseAll would
    // close the same descriptor numbers again.
    open_.clear();
    if (first) throw *first;
}

void FileSteps::Kill(std::u16string_view path) {
    const std::string operation = "Deleting " + ToUtf8(path);
    std::string name = mapOrThrow(path, operation);
    // Linux would let an open file be unlinked, so the refusal has to be made here. Mapped names
    // are compared rather than the paths as given, and they must match exactly.
    for (const auto& [number, file] : open_) {
        if (file.name == name) {
            throw Failure(ErrorNumber::FileAlreadyOpen,
                          operation + ": the file is open as " + NumberText(number));
        }
    }
    if (int r = drive_.remove(name); r < 0) throw FailureFor(r, operation);
}

}  // namespace tavrin::platform
