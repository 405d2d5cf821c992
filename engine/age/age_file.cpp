/*
 * Joins descriptors and an atomic writer to the stream operations, so that a passphrase encryption
 * or decryption runs from one file into another. The source's size, passed in or asked of the
 * descriptor, decides whether the source offers positional reads or is read only in order; the
 * sink hands appends, patches and reservations on to the caller's writer. Failures of the I/O
 * layer come back as an errno, which two mappings turn into a status, one for the source and one
 * for the target, since the same errno can mean something different on each side. Committing the
 * writer stays with the caller.
 */
#include "age/age_file.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdint>

#include "age/age_core.h"
#include "ground/file_io.h"

namespace tavrin {

EngineStatus SourceStatusForErrno(int err) {
    // Folds both signs into one, so that -ENOENT from a read and ENOENT from elsewhere give the
    // same status.
    switch (err < 0 ? -err : err) {
        case ENOENT:
        case ENOTDIR:
            return EngineStatus::SourceMissing;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENXIO:
        case ENODEV:
        case ELOOP:  // links inside drive C: that lead round in a loop, never to a file
            return EngineStatus::SourceUnreadable;
        case EXDEV:
            return EngineStatus::PathRefused;
        case ENOMEM:
            return EngineStatus::OutOfMemory;
        default:
            return EngineStatus::Io;
    }
}

EngineStatus TargetStatusForErrno(int err) {
    switch (err < 0 ? -err : err) {
        case ENOSPC:
        case EDQUOT:
            return EngineStatus::DiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ELOOP:
        case EEXIST:
        case ETXTBSY:
        case EBADF:
            return EngineStatus::TargetNotWritable;
        case EXDEV:  // a link at the target that leads outside drive C:
            return EngineStatus::PathRefused;
        case ENOMEM:
            return EngineStatus::OutOfMemory;
        default:
            return EngineStatus::Io;
    }
}

}  // namespace tavrin

namespace tavrin::age {

ReadResult FdSource::read(unsigned char* buffer, std::size_t n) {
    const std::int64_t r = ground::io::Read(fd_, buffer, n);
    if (r < 0) return {SourceStatusForErrno(static_cast<int>(r)), 0};
    // A count of 0 is passed on as Ok with no bytes, and a short count is not turned into an error
    // here.
    return {EngineStatus::Ok, static_cast<std::size_t>(r)};
}

ReadResult FdSource::readAt(std::uint64_t offset, unsigned char* buffer, std::size_t n) {
    // Without a size there is no positional reading, and positionalSize() has said so; a call that
    // still arrives is a mistake in the calling code, not an I/O failure.
    if (!size_) return {EngineStatus::Internal, 0};
    const std::int64_t r = ground::io::PRead(fd_, buffer, n, static_cast<std::int64_t>(offset));
    if (r < 0) return {SourceStatusForErrno(static_cast<int>(r)), 0};
    return {EngineStatus::Ok, static_cast<std::size_t>(r)};
}

namespace {

// The size of the source when it is a regular file, so it can be read
// positionally; nullopt for anything else, which is read as a stream.
EngineStatus RegularFileSize(int fd, std::optional<std::uint64_t>& size) {
    struct stat st {};
    if (const int rc = ground::io::FStat(fd, &st); rc != 0) return SourceStatusForErrno(rc);
    // A pipe or a device leaves size unset and is still Ok; the source is then read in order.
    if (S_ISREG(st.st_mode)) size = static_cast<std::uint64_t>(st.st_size);
    return EngineStatus::Ok;
}

}  // namespace

EngineStatus AtomicWriterSink::write(const unsigned char* data, std::size_t n) {
    const int rc = out_.write(data, n);
    return rc == 0 ? EngineStatus::Ok : TargetStatusForErrno(rc);
}

EngineStatus AtomicWriterSink::patch(std::uint64_t offset, const unsigned char* data,
                                     std::size_t n) {
    const int rc = out_.pwrite(data, n, static_cast<std::int64_t>(offset));
    return rc == 0 ? EngineStatus::Ok : TargetStatusForErrno(rc);
}

bool AtomicWriterSink::reserve(std::uint64_t offset, std::uint64_t bytes) {
    return ground::io::Reserve(out_.fd(), static_cast<std::int64_t>(offset),
                               static_cast<std::int64_t>(bytes)) == 0;
}

namespace {

// Runs one stream operation (EncryptStream or DecryptStream) from a source
// descriptor into the writer.
template <typename StreamOperation>
StreamResult RunOnFile(StreamOperation operation, int sourceFd, ground::AtomicFileWriter& out,
                       std::span<const unsigned char> passphrase, const StreamOptions& options,
                       std::optional<std::uint64_t> size) {
    // A size from the caller is taken as it is, without asking the descriptor again.
    if (!size) {
        if (EngineStatus s = RegularFileSize(sourceFd, size); s != EngineStatus::Ok) return {s};
    }
    // Source and sink live only in this frame, so the operation must be done with both, on every
    // thread it uses, before it returns.
    FdSource source(sourceFd, size);
    AtomicWriterSink sink(out);
    return operation(source, sink, passphrase, options);
}

}  // namespace

StreamResult EncryptFile(int sourceFd, ground::AtomicFileWriter& out,
                         std::span<const unsigned char> passphrase, const StreamOptions& options,
                         std::optional<std::uint64_t> regularFileSize) {
    // An overloaded name cannot be passed as a template argument, so a generic lambda wraps the
    // call; the type of the passphrase span then selects the passphrase overload.
    return RunOnFile([](auto&... args) { return EncryptStream(args...); }, sourceFd, out,
                     passphrase, options, regularFileSize);
}

StreamResult DecryptFile(int sourceFd, ground::AtomicFileWriter& out,
                         std::span<const unsigned char> passphrase, const StreamOptions& options,
                         std::optional<std::uint64_t> regularFileSize) {
    return RunOnFile([](auto&... args) { return DecryptStream(args...); }, sourceFd, out,
                     passphrase, options, regularFileSize);
}

}  // namespace tavrin::age
