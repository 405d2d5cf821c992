/*
 * Turns engine statuses into short English phrases for messages. The enum overload does the lookup
 * in one switch, and the integer overload serves callers that hold the status as a plain number.
 * The results are string literals, so they stay valid for the life of the program and must not be
 * freed.
 */
#include <tavrin/engine_status.h>

namespace tavrin {

const char* EngineStatusName(EngineStatus status) {
    switch (status) {
        case EngineStatus::Ok:
            return "success";
        case EngineStatus::BadArgument:
            return "bad argument";
        case EngineStatus::PathRefused:
            return "path refused";
        case EngineStatus::NotKeyed:
            return "side not keyed";
        case EngineStatus::ShutDown:
            return "engine shut down";
        case EngineStatus::BadKey:
            return "bad key";
        case EngineStatus::SameFile:
            return "source and target are the same file";
        case EngineStatus::SettingsRefused:
            return "engine settings refused";
        case EngineStatus::BadToken:
            return "not an encrypted token";
        case EngineStatus::TokenTruncated:
            return "token truncated";
        // Failed authentication cannot tell a wrong key from changed data, so the phrase names
        // both.
        case EngineStatus::TokenAuthFailed:
            return "wrong key or token altered";
        case EngineStatus::SourceMissing:
            return "source file not found";
        case EngineStatus::SourceUnreadable:
            return "source file not readable";
        case EngineStatus::TargetNotWritable:
            return "target not writable";
        case EngineStatus::DiskFull:
            return "disk full";
        case EngineStatus::IoError:
            return "input/output error";
        // This status means that the directory setting was empty; the next one means that a
        // directory was set but opening it failed.
        case EngineStatus::DriveCNotConfigured:
            return "drive C: folder not configured";
        case EngineStatus::DriveCUnavailable:
            return "drive C: folder unavailable";
        case EngineStatus::NotAgeFile:
            return "not an age file";
        case EngineStatus::ArmorInvalid:
            return "armor invalid";
        case EngineStatus::NoMatchingStanza:
            return "wrong key (no stanza matches)";
        case EngineStatus::HeaderMacMismatch:
            return "header MAC mismatch";
        case EngineStatus::PayloadTampered:
            return "payload tampered";
        case EngineStatus::PayloadTruncated:
            return "payload truncated";
        case EngineStatus::WorkFactorTooHigh:
            return "work factor too high";
        case EngineStatus::UnsupportedVersion:
            return "unsupported age version";
        case EngineStatus::KdfOverBudget:
            return "scrypt memory over the KDF budget";
        case EngineStatus::Internal:
            return "internal error";
        case EngineStatus::OutOfMemory:
            return "out of memory";
    }
    // Reached by a value with no case above. The switch has no default label, which lets compilers
    // that check enum switches report a missing enumerator.
    return "unknown status";
}

// The cast does not check the number. One that matches no case simply falls through the switch and
// yields "unknown status", so a status from outside can be passed in as it is.
const char* EngineStatusName(std::int32_t status) {
    return EngineStatusName(static_cast<EngineStatus>(status));
}

}  // namespace tavrin
