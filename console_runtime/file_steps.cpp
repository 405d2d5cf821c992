/*
 * Carries out the numbered-file steps on the sample drive and reports each failure as a Failure
 * naming the step. The open steps map the program's path to a host name and enter a descriptor in
 * open_, which the later steps look up by file number. Output collects in a temporary file, and
 * only CloseAll, through closeFile, syncs it and renames it over its target. Destroying the object
 * without CloseAll therefore discards the output. A failed PrintLine marks its file incomplete,
 * which makes closeFile discard that one as well.
 */
#include "console_runtime/file_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "console_runtime/code_page.h"
#include "console_runtime/failure.h"
#include "console_runtime/sample_folder.h"
#include "ground/atomic_file.h"
#include "ground/drive_c.h"
#include "ground/file_io.h"
#include "ground/utf_text.h"

namespace tavrin::console_runtime {

namespace io = ground::io;

namespace {

constexpr mode_t kFileMode = 0600;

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
    int fd = drive.open(name, flags | O_NONBLOCK | O_NOCTTY, mode);
    if (fd == -ENXIO)  // a FIFO without a reader, or a device that is absent
        throw Failure(ErrorNumber::FileExists, operation + ": not a regular file");
    if (fd == -ELOOP)  // the folder opens names without following a link
        throw Failure(ErrorNumber::LinkInPlace,
                      operation + ": a symbolic link where a file must be");
    if (fd < 0) throw FailureFor(fd, operation);
    // Closes the descriptor on every throw below; release() hands it to the caller once all checks
    // have passed.
    io::Fd owner(fd);
    struct stat st {};
    // The type is read from the open descriptor, not from the name, so it describes the very file
    // that will be used even if the name is replaced meanwhile.
    if (int r = io::FStat(fd, &st); r < 0) throw FailureFor(r, operation);
    if (S_ISDIR(st.st_mode)) throw FailureFor(EISDIR, operation);
    if (!S_ISREG(st.st_mode))
        throw Failure(ErrorNumber::FileExists, operation + ": not a regular file");
    int fl = ::fcntl(fd, F_GETFL);
    // Clears only O_NONBLOCK and writes the other status flags back as they were.
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) throw FailureFor(errno, operation);
    return owner.release();
}

// Output replaces whatever is at the name, a link included, but a folder or a
// special file standing there is refused before anything is written.
void CheckReplaceable(const SampleFolder& drive, const std::string& name,
                      const std::string& operation) {
    struct stat st {};
    const int r = drive.stat(name, &st);
    // Nothing stands at the name, so there is nothing to replace.
    if (r == -ENOENT) return;
    if (r < 0) throw FailureFor(r, operation);
    if (S_ISDIR(st.st_mode)) throw FailureFor(EISDIR, operation);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw Failure(ErrorNumber::FileExists, operation + ": not a regular file");
}

// Output goes to a temporary file named as the engine names its own.
std::string TemporaryName(const std::string& name) {
    RequireRandomGenerator();
    return ground::TemporaryFileName(name);
}

}  // namespace

FileSteps::FileSteps(const SampleFolder& drive) : drive_(drive) {}

FileSteps::~FileSteps() {
    // Files never closed with CloseAll were not finished: their names keep
    // what they held.
    for (auto& [number, file] : open_) {
        io::Close(file.fd);
        // An unnamed file disappears with its descriptor; only one that has a name in the folder
        // needs removing.
        if (file.output && file.tempNamed) drive_.remove(file.tempName);
    }
}

// SampleName decides whether the path is usable. The second test only picks the error: PathRefused
// for a path leading out of the drive, BadFileName for anything else it rejects.
std::string FileSteps::mapOrThrow(std::u16string_view path, const std::string& operation) const {
    auto name = SampleFolder::SampleName(path);
    if (name) return *name;
    if (ground::LeadsOutsideDriveC(path))
        throw Failure(ErrorNumber::PathRefused, operation + ": path leads outside drive C:");
    throw Failure(ErrorNumber::BadFileName, operation + ": bad file name");
}

const FileSteps::OpenFile& FileSteps::fileFor(int fileNumber, std::string_view step) const {
    auto it = open_.find(fileNumber);
    if (it == open_.end()) {
        throw Failure(ErrorNumber::FileNotOpen,
                      std::string(step) + " " + NumberText(fileNumber) + ": file not open");
    }
    return it->second;
}

void FileSteps::OpenForOutput(int fileNumber, std::u16string_view path) {
    const std::string operation = "Opening " + Utf16ToUtf8Lossy(path) + " for output";
    if (open_.count(fileNumber)) {
        throw Failure(ErrorNumber::FileAlreadyOpen,
                      operation + ": " + NumberText(fileNumber) + " is already open");
    }
    std::string name = mapOrThrow(path, operation);
    // Runs before the temporary file is created, so a refusal leaves nothing to clean up.
    CheckReplaceable(drive_, name, operation);
    // Chosen even when the file starts unnamed, because closeFile later gives it this name.
    const std::string temp = TemporaryName(name);
    // Unnamed until CloseAll; a named temporary file only where that cannot be.
    int fd = drive_.openUnnamed(kFileMode);
    const bool named = fd == -EOPNOTSUPP;
    // O_EXCL makes the open fail if the name is already taken, so an existing file is never
    // written to.
    if (named) fd = drive_.open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, kFileMode);
    if (fd < 0) throw FailureFor(fd, operation);
    io::Fd owner(fd);
    if (::fchmod(fd, kFileMode) != 0) {  // exactly 0600, whatever the umask
        // Saved first, because closing and removing may overwrite errno.
        const int err = errno;
        owner.reset();
        if (named) drive_.remove(temp);
        throw FailureFor(err, operation);
    }
    open_.emplace(fileNumber,
                  OpenFile{owner.release(), std::u16string(path), name, true, temp, true, named});
}

void FileSteps::PrintLine(int fileNumber, std::u16string_view text) {
    const OpenFile& file = fileFor(fileNumber, "Writing to");
    const std::string operation = "Writing to " + Utf16ToUtf8Lossy(file.path);
    if (!file.output) {
        throw Failure(ErrorNumber::BadFileMode, operation + ": file not open for output");
    }
    // Each character with a byte in the code page takes one byte, so "AB" is written as 41 42 0D
    // 0A, four bytes that GetRecord can later read as records 1 to 4.
    std::string bytes = EncodeAnsi(text);
    bytes += "\r\n";
    if (int r = io::WriteAll(file.fd, bytes.data(), bytes.size()); r < 0) {
        // Goes through open_ because fileFor returns a const reference. Nothing sets the flag
        // back, so later lines that succeed cannot make a file with a gap count as whole.
        open_.at(fileNumber).complete = false;  // never takes the name
        throw FailureFor(r, operation);
    }
}

void FileSteps::OpenRandom(int fileNumber, std::u16string_view path) {
    const std::string operation = "Opening " + Utf16ToUtf8Lossy(path) + " for random access";
    if (open_.count(fileNumber)) {
        throw Failure(ErrorNumber::FileAlreadyOpen,
                      operation + ": " + NumberText(fileNumber) + " is already open");
    }
    std::string name = mapOrThrow(path, operation);
    int fd = OpenRegular(drive_, name, O_RDONLY, 0, operation);
    open_.emplace(fileNumber, OpenFile{fd, std::u16string(path), name, false, {}, true});
}

std::int64_t FileSteps::Length(int fileNumber) {
    const OpenFile& file = fileFor(fileNumber, "Taking the length of");
    struct stat st {};
    if (int r = io::FStat(file.fd, &st); r < 0)
        throw FailureFor(r, "Taking the length of " + Utf16ToUtf8Lossy(file.path));
    return st.st_size;
}

char16_t FileSteps::GetRecord(int fileNumber, std::int64_t recordNumber) {
    const OpenFile& file = fileFor(fileNumber, "Reading from");
    const std::string operation =
        "Reading record " + std::to_string(recordNumber) + " of " + Utf16ToUtf8Lossy(file.path);
    if (file.output) {
        throw Failure(ErrorNumber::BadFileMode, operation + ": file not open for random access");
    }
    // Checked here because record 0 would become offset -1 in the read below.
    if (recordNumber < 1)
        throw Failure(ErrorNumber::BadRecordNumber, operation + ": bad record number");
    unsigned char byte = 0;
    // Record 1 is offset 0. In a four-byte file record 4 reads offset 3, while record 5 reads
    // nothing, returns 0 and becomes BadRecordNumber.
    std::int64_t r = io::PRead(file.fd, &byte, 1, recordNumber - 1);
    if (r < 0) throw FailureFor(static_cast<int>(r), operation);
    if (r == 0)
        throw Failure(ErrorNumber::BadRecordNumber, operation + ": past the end of the file");
    return AnsiByteToChar(byte);
}

int FileSteps::closeFile(OpenFile& file) {
    // The data is synced before the rename, so the target name does not come to stand for contents
    // that have not reached the disk. Incomplete files skip this, as they are thrown away.
    int r = file.output && file.complete ? io::Fsync(file.fd) : 0;
    // The unnamed file gets its temporary name only now, just before the
    // rename over the target.
    if (r == 0 && file.output && file.complete && !file.tempNamed) {
        r = drive_.nameUnnamed(file.fd, file.tempName);
        file.tempNamed = r == 0;
    }
    // The close runs whatever happened before, but its result counts only if no earlier step
    // failed, so the first error is kept.
    if (const int closed = io::Close(file.fd); r == 0) r = closed;
    if (!file.output) return r;
    if (r == 0 && file.complete) r = drive_.rename(file.tempName, file.name);
    // An incomplete file can return 0 here: PrintLine has already thrown its error.
    if (r < 0 || !file.complete) {
        if (file.tempNamed) drive_.remove(file.tempName);
        return r;
    }
    // The rename is already done, so an error from this step is reported although the new file has
    // its name.
    return drive_.sync();
}

void FileSteps::CloseAll() {
    // Close every file even when one reports an error, then report the first.
    std::optional<Failure> first;
    // The map is ordered by file number, so when several files fail, the lowest number's error is
    // the one thrown.
    for (auto& [number, file] : open_) {
        const int r = closeFile(file);
        if (r < 0 && !first) first = FailureFor(r, "Closing " + Utf16ToUtf8Lossy(file.path));
    }
    // Emptied before the throw, so the numbers are free again and the destructor does not close
    // the same descriptors twice.
    open_.clear();
    if (first) throw *first;
}

void FileSteps::Kill(std::u16string_view path) {
    const std::string operation = "Deleting " + Utf16ToUtf8Lossy(path);
    std::string name = mapOrThrow(path, operation);
    for (const auto& [number, file] : open_) {
        // Compares mapped host names, so two spellings of a path that map to one name still match.
        // An output file is matched by its target, not its temporary name.
        if (file.name == name) {
            throw Failure(ErrorNumber::FileAlreadyOpen,
                          operation + ": the file is open as " + NumberText(number));
        }
    }
    if (int r = drive_.remove(name); r < 0) throw FailureFor(r, operation);
}

}  // namespace tavrin::console_runtime
