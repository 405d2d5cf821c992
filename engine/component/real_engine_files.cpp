// The age file operations of the real engine, each run from its catalogue
// row: the side's key text as the scrypt passphrase, source -> target through
// the common file frame, and for the expanded forms a reply text for a person
// to read, one line with both paths as the caller wrote them:
//   "Encrypted c:\test.txt (68 bytes) into c:\test.txp (412 bytes, ASCII-armored age, scrypt)."
//   "Decrypted c:\test.txp (412 bytes, ASCII-armored age) into c:\test.tdc (68 bytes)."
#include <string>
#include <string_view>

#include "age/age_file.h"
#include "age_api/status.h"
#include "component/file_operations.h"
#include "component/real_engine.h"
#include "ground/secure_buffer.h"

namespace tavrin {

namespace {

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
EngineStatus ParsePaths(const EngineOperationEntry& operation, const EngineArg& arg,
                        PathArgument& source, PathArgument& target) {
    if (operation.targetExtension == nullptr) return ParseTwoPaths(arg, source, target);
    if (auto status = ParseOnePath(arg, source); status != EngineStatus::Ok) return status;
    return MapPathArgument(WithExtension(source.text, operation.targetExtension), target);
}

}  // namespace

EngineStatus RealEncryptionEngine::TransferAgeFile(const EngineOperationEntry& operation,
                                                   const PathArgument& source,
                                                   const PathArgument& target,
                                                   age::StreamResult& outcome) {
    SecureBuffer passphrase;
    if (auto status = keys_.Passphrase(operation.side, passphrase); status != EngineStatus::Ok) {
        return status;
    }
    if (!config_->drive) return config_->driveStatus;
    age::StreamOptions options;
    options.armored = operation.armor == AgeArmor::Armored;
    options.workFactor = config_->settings.scryptWorkFactor;
    options.maxWorkFactor = config_->settings.maxScryptWorkFactor;
    const bool encrypt = operation.work == EngineWork::Encrypt;
    const FillTarget fill = [&](const OpenedSource& opened, ground::AtomicFileWriter& out) {
        const int fd = opened.fd.get();
        outcome = encrypt ? age::EncryptFile(fd, out, passphrase.bytes(), options, opened.size())
                          : age::DecryptFile(fd, out, passphrase.bytes(), options, opened.size());
        return outcome.status;
    };
    return TransferFile(*config_->drive, source.name, target.name, TargetRule::Distinct, fill);
}

std::int32_t RealEncryptionEngine::RunAgeFile(const EngineOperationEntry& operation,
                                              EngineArg& arg) {
    return GuardedCall([&] {
        if (keys_.IsShutDown()) return EngineStatus::ShutDown;
        PathArgument source, target;
        if (auto status = ParsePaths(operation, arg, source, target); status != EngineStatus::Ok) {
            return status;
        }
        age::StreamResult outcome;
        if (auto status = TransferAgeFile(operation, source, target, outcome);
            status != EngineStatus::Ok) {
            return status;
        }
        if (operation.reply == FileReply::Sizes) {
            arg = operation.work == EngineWork::Encrypt ? EncryptedReply(source, target, outcome)
                                                        : DecryptedReply(source, target, outcome);
        }
        return EngineStatus::Ok;
    });
}

}  // namespace tavrin
