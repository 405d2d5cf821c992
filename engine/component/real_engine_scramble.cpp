// ScrambleFile and XScramble of the real engine. They need no keying.
#include "component/file_transfer.h"
#include "component/guarded_call.h"
#include "component/path_arguments.h"
#include "component/real_engine.h"
#include "component/scramble_argument.h"
#include "component/scramble_stream.h"

namespace tavrin {

// Scrambles one file in place with a key made from the argument's two numbers. A second run with
// the same numbers gives the first bytes back.
std::int32_t RealEncryptionEngine::ScrambleFile(EngineArg& arg) {
    return GuardedCall([&] {
        // No key is needed here, yet a store that is shut down still blocks the operation.
        if (keys_.IsShutDown()) return EngineStatus::ShutDown;
        ScrambleArgumentParts parts;
        if (auto status = ParseScrambleArgument(arg, parts); status != EngineStatus::Ok) {
            return status;
        }
        // Without a drive, the status kept beside it is the answer. Parsing comes first, so a
        // malformed argument is reported ahead of a missing drive.
        if (!config_->drive) return config_->driveStatus;
        const ScrambleKey key = ScrambleFileKey(parts.first, parts.second);
        return TransferFile(*config_->drive, parts.path.name, parts.path.name, TargetRule::InPlace,
                            [&](const OpenedSource& source, ground::AtomicFileWriter& out) {
                                return ScrambleStream(source.fd.get(), out, key);
                            });
    });
}

// Copies the source to the target through a keystream with a fixed key, so running it again on the
// target yields the source's bytes.
std::int32_t RealEncryptionEngine::XScramble(EngineArg& arg) {
    return GuardedCall([&] {
        if (keys_.IsShutDown()) return EngineStatus::ShutDown;
        PathArgument source, target;
        if (auto status = ParseTwoPaths(arg, source, target); status != EngineStatus::Ok) {
            return status;
        }
        if (!config_->drive) return config_->driveStatus;
        const ScrambleKey key = XScrambleKey();
        return TransferFile(*config_->drive, source.name, target.name, TargetRule::Distinct,
                            [&](const OpenedSource& opened, ground::AtomicFileWriter& out) {
                                return ScrambleStream(opened.fd.get(), out, key);
                            });
    });
}

}  // namespace tavrin
