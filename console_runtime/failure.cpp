/*
 * Turns errno values and engine statuses into catalogue numbers and readable descriptions.
 * FailureFromErrno takes the number from one switch and the wording from another, then joins them
 * into a Failure for the caller to throw. Both switches must be kept in step: an errno added to
 * only one would get a fitting number with a generic text, or the reverse.
 */
#include "console_runtime/failure.h"

#include <cerrno>
#include <cstring>

#include "ground/secure_buffer.h"
#include "ground/utf_text.h"

namespace tavrin::console_runtime {

// The sign is dropped before adding the base, so status -5 and status 5 both give 1005.
int EngineFailureNumber(std::int32_t status) {
    return static_cast<int>(ErrorNumber::EngineStatusBase) + (status < 0 ? -status : status);
}

Failure::Failure(int number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description)) {}

namespace {

// Several causes share one number here; CauseForErrno keeps them apart in the text. EROFS and
// EACCES both give 70, but read differently.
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
        case EXDEV:
            return ErrorNumber::PathRefused;
        case ELOOP:
            return ErrorNumber::LinkLoop;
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
            return "path leads outside drive C:";
        case ELOOP:
            // Opening beneath drive C: follows links inside it; ELOOP then
            // means they never reach a file.
            return "a loop of symbolic links";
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
    // Takes either sign, so callers can pass errno itself or a negative return value: -ENOENT and
    // ENOENT both give number 53.
    if (err < 0) err = -err;
    std::string text(operation);
    // With an empty path the text is just "operation: cause", for callers whose operation already
    // names the path.
    if (!path.empty()) {
        // Appended in two steps: `" " + Utf16ToUtf8Lossy(path)` trips GCC 12's -Wrestrict
        // (a false positive) in -O3 builds.
        text += ' ';
        text += Utf16ToUtf8Lossy(path);
    }
    text += ": ";
    text += CauseForErrno(err);
    return Failure(NumberForErrno(err), std::move(text));
}

void RequireRandomGenerator() {
    if (!StartSodium())
        throw Failure(ErrorNumber::DeviceIoError, "Starting the random generator: it failed");
}

}  // namespace tavrin::console_runtime
