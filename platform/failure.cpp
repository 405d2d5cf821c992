/*
 * Turns errno values into Failure exceptions that carry an error number and a readable message.
 * FailureFromErrno builds both, through two separate switches, so an errno added to one usually
 * needs a case in the other.
 */
#include "failure.h"

#include <cerrno>
#include <cstring>

#include "utf_text.h"

namespace tavrin::platform {

int EngineFailureNumber(std::int32_t status) {
    // The sign of the status is dropped: -7 and 7 both give the base plus 7.
    return static_cast<int>(ErrorNumber::EngineStatusBase) + (status < 0 ? -status : status);
}

// The base class is initialised first and copies the text, so description may be moved from only
// afterwards.
Failure::Failure(int number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description)) {}

std::string ToUtf8(std::u16string_view text) {
    return Utf16ToUtf8Lossy(text);
}

namespace {

ErrorNumber NumberForErrno(int err) {
    switch (err) {
        case ENOENT:
            return ErrorNumber::FileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorNumber::PermissionDenied;
        case ENOSPC:
        case EDQUOT:
            return ErrorNumber::DiskFull;
        // RESOLVE_BENEATH reports a path that leaves the directory as EXDEV, and O_NOFOLLOW
        // reports a symbolic link as ELOOP.
        case EXDEV:
        case ELOOP:
            return ErrorNumber::PathRefused;
        case EINVAL:
        case ENAMETOOLONG:
            return ErrorNumber::BadFileName;
        case EISDIR:
        case EEXIST:
        case ENOTDIR:
            return ErrorNumber::FileExists;
        default:
            return ErrorNumber::DeviceIoError;
    }
}

const char* CauseForErrno(int err) {
    switch (err) {
        case ENOENT:
            return "file not found";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EROFS:
            return "read-only file system";
        case ENOSPC:
        case EDQUOT:
            return "disk full";
        case EXDEV:
        case ELOOP:
            return "path leads outside drive C:";
        case EINVAL:
            return "bad file name";
        case ENAMETOOLONG:
            return "file name too long";
        case EISDIR:
            return "is a directory";
        case EEXIST:
            return "file exists";
        case ENOTDIR:
            return "not a directory";
        default:
            return std::strerror(err);
    }
}

}  // namespace

Failure FailureFromErrno(int err, std::string_view operation, std::u16string_view path) {
    // Takes either sign, since the I/O layer returns -errno while direct system calls leave a
    // positive errno. With -ENOSPC and the operation "Closing x", the message reads "Closing x:
    // disk full".
    if (err < 0) err = -err;
    std::string text(operation);
    if (!path.empty()) text += " " + ToUtf8(path);
    text += ": ";
    text += CauseForErrno(err);
    return Failure(NumberForErrno(err), std::move(text));
}

}  // namespace tavrin::platform
