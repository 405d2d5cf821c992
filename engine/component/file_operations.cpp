// The eight age file operations of the real engine, driven by one table: the
// side's key text as the scrypt passphrase, source -> target through the
// common file frame, and for the expanded forms a reply text for a person to
// read, one line with both paths as the caller wrote them:
//   "Encrypted c:\test.txt (68 bytes) into c:\test.txp (412 bytes, ASCII-armored age, scrypt)."
//   "Decrypted c:\test.txp (412 bytes, ASCII-armored age) into c:\test.tdc (68 bytes)."
//
// Also the frame every file operation runs in (file_operations.h), which
// scrambling shares: the path arguments parsed, the source opened, the target
// written through a temporary file and replaced only on success.
#include "component/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "age/age_file.h"
#include "age_api/status.h"
#include "component/real_engine.h"
#include "ground/secure_buffer.h"

namespace tavrin {

// The frame.

namespace io = ground::io;

namespace {

// Opens NAME read-only beneath drive C: (non-blocking, so a FIFO cannot hang
// the call) and refuses anything but a regular file.
EngineStatus OpenSource(const ground::DriveC& drive, const std::string& name,
                        OpenedSource& source) {
    const int fd = drive.openBeneath(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (const int rc = ground::TakeSource(fd, source); rc < 0) return SourceStatusForErrno(rc);
    if (!source.regular()) return EngineStatus::SourceUnreadable;
    return EngineStatus::Ok;
}

}  // namespace

EngineStatus TransferFile(const ground::DriveC& drive, const std::string& sourceName,
                          const std::string& targetName, TargetRule rule, const FillTarget& fill) {
    const bool distinct = rule == TargetRule::Distinct;
    if (distinct && sourceName == targetName) return EngineStatus::SameFile;
    OpenedSource source;
    if (auto status = OpenSource(drive, sourceName, source); status != EngineStatus::Ok) {
        return status;
    }
    ground::FileReplacement target;
    if (const int rc = target.open(drive, targetName, distinct ? &source : nullptr); rc != 0) {
        return rc == ground::kTargetIsSource ? EngineStatus::SameFile : TargetStatusForErrno(rc);
    }
    if (auto status = fill(source, target.writer()); status != EngineStatus::Ok) {
        return status;  // the writer's destructor removes the temporary file
    }
    if (const int rc = target.commit(); rc < 0) return TargetStatusForErrno(rc);
    return EngineStatus::Ok;
}

// The path arguments.

EngineStatus MapPathArgument(std::u16string_view text, PathArgument& path) {
    auto name = ground::DriveC::MapPath(text);
    if (!name) return EngineStatus::PathRefused;
    path.text = std::u16string(text);
    path.name = std::move(*name);
    return EngineStatus::Ok;
}

EngineStatus ParseOnePath(std::u16string_view arg, PathArgument& path) {
    if (arg.empty() || arg.find(u' ') != std::u16string_view::npos) {
        return EngineStatus::BadArgument;
    }
    return MapPathArgument(arg, path);
}

EngineStatus ParseTwoPaths(std::u16string_view arg, PathArgument& source, PathArgument& target) {
    if (std::count(arg.begin(), arg.end(), u' ') != 1) return EngineStatus::BadArgument;
    const std::size_t space = arg.find(u' ');
    if (space == 0 || space + 1 == arg.size()) return EngineStatus::BadArgument;
    PathArgument src, dst;
    if (auto status = MapPathArgument(arg.substr(0, space), src); status != EngineStatus::Ok) {
        return status;
    }
    if (auto status = MapPathArgument(arg.substr(space + 1), dst); status != EngineStatus::Ok) {
        return status;
    }
    source = std::move(src);
    target = std::move(dst);
    return EngineStatus::Ok;
}

std::u16string WithExtension(std::u16string_view path, std::u16string_view extension) {
    const std::size_t separator = path.find_last_of(u"\\:");
    const std::size_t nameStart = separator == std::u16string_view::npos ? 0 : separator + 1;
    const std::size_t dot = path.rfind(u'.');
    std::u16string result(path);
    if (dot != std::u16string_view::npos && dot >= nameStart) result.resize(dot);
    result += u'.';
    result += extension;
    return result;
}

// The age file operations.

// What an operation's catalogue row (form, side, encrypt or decrypt) does not
// say.
struct RealEncryptionEngine::FileOperation {
    EngineOp op;
    Armor armor;
    Reply reply;
    // The one-path form: the target is the source with this extension.
    const char16_t* targetExtension = nullptr;
};

namespace {

using FileOperation = RealEncryptionEngine::FileOperation;
using Armor = RealEncryptionEngine::Armor;
using Reply = RealEncryptionEngine::Reply;

// clang-format off
constexpr FileOperation kFileOperations[] = {
    {EngineOp::DecryptBinaryFile, Armor::Detected, Reply::None},
    {EngineOp::EncryptBinaryFile, Armor::Binary, Reply::None},
    {EngineOp::DecryptTextFile, Armor::Detected, Reply::None, u"dec"},
    {EngineOp::EncryptTextFile, Armor::Armored, Reply::None, u"enc"},
    {EngineOp::EncryptBinaryFileExpand, Armor::Armored, Reply::Left},
    {EngineOp::EncryptTextExpanded, Armor::Armored, Reply::Left},
    {EngineOp::DecryptTextExpanded, Armor::Detected, Reply::Left},
    {EngineOp::DecryptBinaryFileExpand, Armor::Detected, Reply::Left},
};
// clang-format on

// The row of a file operation. An operation without one does not compile, nor
// one whose row contradicts its catalogue row: a target extension exactly for
// the one-path form, the armor detected exactly when decrypting.
consteval const FileOperation& FileOperationRow(EngineOp op) {
    for (const FileOperation& row : kFileOperations) {
        if (row.op != op) continue;
        const EngineOperationEntry& entry = EngineOperation(op);
        if ((entry.form == ArgumentForm::OnePath) != (row.targetExtension != nullptr))
            throw "a target extension goes with the one-path form alone";
        if ((entry.work == EngineWork::Decrypt) != (row.armor == Armor::Detected))
            throw "decrypting detects the armor, encrypting chooses it";
        return row;
    }
    throw "no file operation row";
}

std::u16string Ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string Bytes(std::uint64_t count) {
    return Ascii(std::to_string(count)) + (count == 1 ? u" byte" : u" bytes");
}

std::u16string Kind(bool armored) {
    return armored ? u"ASCII-armored age" : u"binary age";
}

std::u16string EncryptedReply(const PathArgument& source, const PathArgument& target,
                              const age::StreamResult& outcome) {
    return u"Encrypted " + source.text + u" (" + Bytes(outcome.plaintextBytes) + u") into " +
           target.text + u" (" + Bytes(outcome.fileBytes) + u", " + Kind(outcome.armored) +
           u", scrypt).";
}

std::u16string DecryptedReply(const PathArgument& source, const PathArgument& target,
                              const age::StreamResult& outcome) {
    return u"Decrypted " + source.text + u" (" + Bytes(outcome.fileBytes) + u", " +
           Kind(outcome.armored) + u") into " + target.text + u" (" +
           Bytes(outcome.plaintextBytes) + u").";
}

// Source and target from the argument, in the operation's form.
EngineStatus ParsePaths(const FileOperation& operation, const EngineArg& arg, PathArgument& source,
                        PathArgument& target) {
    if (operation.targetExtension == nullptr) return ParseTwoPaths(arg, source, target);
    if (auto status = ParseOnePath(arg, source); status != EngineStatus::Ok) return status;
    return MapPathArgument(WithExtension(source.text, operation.targetExtension), target);
}

}  // namespace

EngineStatus RealEncryptionEngine::RunAgeFile(const FileOperation& operation,
                                              const PathArgument& source,
                                              const PathArgument& target,
                                              age::StreamResult& outcome) {
    const EngineOperationEntry& entry = EngineOperation(operation.op);
    SecureBuffer passphrase;
    if (auto status = keys_.Passphrase(entry.side, passphrase); status != EngineStatus::Ok) {
        return status;
    }
    if (!config_->drive) return config_->driveStatus;
    age::StreamOptions options;
    options.armored = operation.armor == Armor::Armored;
    options.workFactor = config_->settings.scryptWorkFactor;
    options.maxWorkFactor = config_->settings.maxScryptWorkFactor;
    const bool encrypt = entry.work == EngineWork::Encrypt;
    const FillTarget fill = [&](const OpenedSource& opened, ground::AtomicFileWriter& out) {
        const int fd = opened.fd.get();
        outcome = encrypt ? age::EncryptFile(fd, out, passphrase.bytes(), options, opened.size())
                          : age::DecryptFile(fd, out, passphrase.bytes(), options, opened.size());
        return outcome.status;
    };
    return TransferFile(*config_->drive, source.name, target.name, TargetRule::Distinct, fill);
}

std::int32_t RealEncryptionEngine::RunFileOperation(const FileOperation& operation,
                                                    EngineArg& arg) {
    return GuardedCall([&] {
        if (keys_.IsShutDown()) return EngineStatus::ShutDown;
        PathArgument source, target;
        if (auto status = ParsePaths(operation, arg, source, target); status != EngineStatus::Ok) {
            return status;
        }
        age::StreamResult outcome;
        if (auto status = RunAgeFile(operation, source, target, outcome);
            status != EngineStatus::Ok) {
            return status;
        }
        if (operation.reply == Reply::Left) {
            arg = EngineOperation(operation.op).work == EngineWork::Encrypt
                      ? EncryptedReply(source, target, outcome)
                      : DecryptedReply(source, target, outcome);
        }
        return EngineStatus::Ok;
    });
}

std::int32_t RealEncryptionEngine::DecryptBinaryFile(EngineArg& arg) {
    return RunFileOperation(FileOperationRow(EngineOp::DecryptBinaryFile), arg);
}
std::int32_t RealEncryptionEngine::EncryptBinaryFile(EngineArg& arg) {
    return RunFileOperation(FileOperationRow(EngineOp::EncryptBinaryFile), arg);
}
std::int32_t RealEncryptionEngine::DecryptTextFile(EngineArg& arg) {
    return RunFileOperation(FileOperationRow(EngineOp::DecryptTextFile), arg);
}
std::int32_t RealEncryptionEngine::EncryptTextFile(EngineArg& arg) {
    return RunFileOperation(FileOperationRow(EngineOp::EncryptTextFile), arg);
}
std::int32_t RealEncryptionEngine::EncryptBinaryFileExpand(EngineArg& arg) {
    return RunFileOperation(FileOperationRow(EngineOp::EncryptBinaryFileExpand), arg);
}
std::int32_t RealEncryptionEngine::EncryptTextExpanded(EngineArg& arg) {
    return RunFileOperation(FileOperationRow(EngineOp::EncryptTextExpanded), arg);
}
std::int32_t RealEncryptionEngine::DecryptTextExpanded(EngineArg& arg) {
    return RunFileOperation(FileOperationRow(EngineOp::DecryptTextExpanded), arg);
}
std::int32_t RealEncryptionEngine::DecryptBinaryFileExpand(EngineArg& arg) {
    return RunFileOperation(FileOperationRow(EngineOp::DecryptBinaryFileExpand), arg);
}

}  // namespace tavrin
