// Status codes returned by every EncryptionEngine operation.
//
// Zero or positive means success; every failure has its own negative value so a
// caller (or a person reading a failure report) can tell the causes apart.
#pragma once

#include <cstdint>

#include <tavrin/engine_export.h>

namespace tavrin {

enum class EngineStatus : std::int32_t {
    Ok = 0,

    // Argument and state problems. No status is -6.
    BadArgument = -1,      // the argument text does not have the operation's form
    PathRefused = -2,      // a path is not a plain "c:\NAME" inside drive C:
    NotKeyed = -3,         // the side this operation needs was never keyed
    ShutDown = -4,         // Shutdown ran; the engine takes no more work
    BadKey = -5,           // an Init key is not 8 (text) or 9 (binary) ASCII digits
    SameFile = -7,         // source and target name the same file
    SettingsRefused = -8,  // an EngineSettings value out of range; the settings stay as they were

    // In-memory tokens.
    BadToken = -10,         // text outside the token alphabet or wrong version prefix
    TokenTruncated = -11,   // token too short to hold salt, nonce and tag
    TokenAuthFailed = -12,  // wrong key or token altered

    // Files.
    SourceMissing = -20,        // the source file does not exist
    SourceUnreadable = -21,     // the source exists but cannot be read (permissions, not a file)
    TargetNotWritable = -22,    // the target (or its temporary file) cannot be created or written
    DiskFull = -23,             // no space left while writing
    IoError = -24,              // any other input/output failure
    DriveCNotConfigured = -25,  // no drive C: folder was set (ConfigureEncryptionEngine)
    DriveCUnavailable = -26,    // the drive C: folder that was set could not be opened

    // The age format.
    NotAgeFile = -30,          // no "age-encryption.org/v1" header or the header is malformed
    ArmorInvalid = -31,        // ASCII armor malformed or not canonical
    NoMatchingStanza = -32,    // no recipient stanza unwraps with this key (wrong key)
    HeaderMacMismatch = -33,   // header HMAC does not verify
    PayloadTampered = -34,     // a payload chunk fails its tag
    PayloadTruncated = -35,    // payload ends early or has no final chunk
    WorkFactorTooHigh = -36,   // scrypt work factor above what we accept
    UnsupportedVersion = -37,  // a newer age version
    KdfOverBudget = -38,  // the work factor's scrypt memory exceeds the whole KDF memory budget

    Internal = -90,     // an invariant broke; never expected
    OutOfMemory = -91,  // memory (ordinary or guarded) could not be allocated
};

// A short English name for a status, for reports ("payload tampered").
TAVRIN_ENGINE_API const char* EngineStatusName(EngineStatus status);
TAVRIN_ENGINE_API const char* EngineStatusName(std::int32_t status);

inline constexpr std::int32_t ToInt(EngineStatus s) {
    return static_cast<std::int32_t>(s);
}
inline constexpr bool Succeeded(std::int32_t status) {
    return status >= 0;
}

}  // namespace tavrin
