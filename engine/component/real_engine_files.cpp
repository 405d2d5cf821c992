// The eight age file operations of the real engine, driven by one table.

#include "component/age_file_operation.h"
#include "component/guarded_call.h"
#include "component/path_arguments.h"
#include "component/real_engine.h"
#include "component/reply_text.h"

namespace tavrin {

// One row describes an operation: how its argument is read, which job runs, and whether a reply
// replaces the argument.
struct RealEncryptionEngine::FileOperation {
    // One path names the source and the target is derived from it by this
    // extension; nullptr means "SRC DST".
    const char16_t* targetExtension;
    // The rows give it a key side, then true to encrypt or false to decrypt, then the armor
    // choice.
    AgeFileJob job;
    bool reply;  // leave a reply text in the argument
};

namespace {

// Used by the encrypt rows. The decrypt rows pass false, and their reply takes the form from the
// outcome.
constexpr bool kArmored = true;

}  // namespace

// Shared body of the eight operations: parse the paths, run the age job, then build the reply.
// Each failing step returns its status at once, so the argument changes only after the file work
// has succeeded, and only if the row asks for a reply.
std::int32_t RealEncryptionEngine::RunFileOperation(const FileOperation& operation,
                                                    EngineArg& arg) {
    return GuardedCall([&] {
        // Tested before parsing, so a malformed argument also gives ShutDown once the store is
        // shut down.
        if (keys_.IsShutDown()) return EngineStatus::ShutDown;
        PathArgument source, target;
        if (operation.targetExtension != nullptr) {
            if (auto status = ParseOnePath(arg, source); status != EngineStatus::Ok) {
                return status;
            }
            // The derived text is a new path, so it has to be mapped as well: "c:\test.txt" with
            // "enc" is mapped as "c:\test.enc".
            if (auto status =
                    MapPathArgument(WithExtension(source.text, operation.targetExtension), target);
                status != EngineStatus::Ok) {
                return status;
            }
        } else if (auto status = ParseTwoPaths(arg, source, target); status != EngineStatus::Ok) {
            return status;
        }

        AgeFileOutcome outcome;
        if (auto status = RunAgeFile(*config_, keys_, operation.job, source, target, outcome);
            status != EngineStatus::Ok) {
            return status;
        }
        if (operation.reply) {
            // Both path texts are copies, so overwriting the argument they were parsed from does
            // not disturb them. The two calls take the byte counts in opposite order, the source's
            // count first.
            arg = operation.job.encrypt
                      ? EncryptedReply(source.text, outcome.plaintextBytes, target.text,
                                       outcome.fileBytes, outcome.armored)
                      : DecryptedReply(source.text, outcome.fileBytes, outcome.armored, target.text,
                                       outcome.plaintextBytes);
        }
        return EngineStatus::Ok;
    });
}

std::int32_t RealEncryptionEngine::DecryptBinaryFile(EngineArg& arg) {
    static constexpr FileOperation op{nullptr, {KeySide::Binary, false, false}, false};
    return RunFileOperation(op, arg);
}

std::int32_t RealEncryptionEngine::EncryptBinaryFile(EngineArg& arg) {
    static constexpr FileOperation op{nullptr, {KeySide::Binary, true, !kArmored}, false};
    return RunFileOperation(op, arg);
}

std::int32_t RealEncryptionEngine::DecryptTextFile(EngineArg& arg) {
    static constexpr FileOperation op{u"dec", {KeySide::Text, false, false}, false};
    return RunFileOperation(op, arg);
}

// The text pair uses different extensions, so a round trip from "c:\test.txt" goes through
// "c:\test.enc" and ends in "c:\test.dec", leaving the first name alone.
std::int32_t RealEncryptionEngine::EncryptTextFile(EngineArg& arg) {
    static constexpr FileOperation op{u"enc", {KeySide::Text, true, kArmored}, false};
    return RunFileOperation(op, arg);
}

std::int32_t RealEncryptionEngine::EncryptBinaryFileExpand(EngineArg& arg) {
    static constexpr FileOperation op{nullptr, {KeySide::Binary, true, kArmored}, true};
    return RunFileOperation(op, arg);
}

// Unlike EncryptTextFile, the caller names the target here, and the reply reports both paths.
std::int32_t RealEncryptionEngine::EncryptTextExpanded(EngineArg& arg) {
    static constexpr FileOperation op{nullptr, {KeySide::Text, true, kArmored}, true};
    return RunFileOperation(op, arg);
}

std::int32_t RealEncryptionEngine::DecryptTextExpanded(EngineArg& arg) {
    static constexpr FileOperation op{nullptr, {KeySide::Text, false, false}, true};
    return RunFileOperation(op, arg);
}

// Runs the same job as DecryptBinaryFile; the reply is the one difference.
std::int32_t RealEncryptionEngine::DecryptBinaryFileExpand(EngineArg& arg) {
    static constexpr FileOperation op{nullptr, {KeySide::Binary, false, false}, true};
    return RunFileOperation(op, arg);
}

}  // namespace tavrin
