#include "console_runtime/failure.h"

#include <cerrno>
#include <cstring>

namespace tavrin::console_runtime {

int EngineFailureNumber(std::int32_t status) {
    return static_cast<int>(ErrorNumber::EngineStatusBase) + (status < 0 ? -status : status);
}

Failure::Failure(int number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description)) {}

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    const int tail = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(kLead[tail] | (c >> (6 * tail)));
    for (int i = tail - 1; i >= 0; --i) out += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
}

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

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        AppendUtf8(out, c);
    }
    return out;
}

Failure FailureFromErrno(int err, std::string_view operation, std::u16string_view path) {
    if (err < 0) err = -err;
    std::string text(operation);
    if (!path.empty()) {
        // Appended in two steps: `" " + ToUtf8(path)` trips GCC 12's -Wrestrict
        // (a false positive) in -O3 builds.
        text += ' ';
        text += ToUtf8(path);
    }
    text += ": ";
    text += CauseForErrno(err);
    return Failure(NumberForErrno(err), std::move(text));
}

}  // namespace tavrin::console_runtime
