// The statuses of <tavrin/status.h> as a C++ enum, for the console's
// EncryptionEngine operations and the C++ age API.
//
// Zero or positive means success; every failure has its own negative value so a
// caller (or a person reading a failure report) can tell the causes apart.
#pragma once

#include <cstdint>

#include <tavrin/status.h>

namespace tavrin {

enum class EngineStatus : std::int32_t {
    Ok = TAVRIN_OK,

    // Argument and state problems. No status is -6.
    BadArgument = TAVRIN_E_BAD_ARGUMENT,  // the argument does not have the operation's form
    PathRefused = TAVRIN_E_PATH_REFUSED,  // a path is not a plain "c:\NAME" inside drive C:
    NotKeyed = TAVRIN_E_NOT_KEYED,        // the side this operation needs was never keyed
    ShutDown = TAVRIN_E_SHUT_DOWN,        // Shutdown ran; the engine takes no more work
    BadKey = TAVRIN_E_BAD_KEY,            // an Init key is not 8 (text) or 9 (binary) digits
    SameFile = TAVRIN_E_SAME_FILE,        // source and target name the same file
    SettingsRefused = TAVRIN_E_SETTINGS_REFUSED,  // a setting out of range; nothing changed

    // In-memory tokens.
    BadToken = TAVRIN_E_BAD_TOKEN,              // text outside the token alphabet or wrong prefix
    TokenTruncated = TAVRIN_E_TOKEN_TRUNCATED,  // token too short to hold salt, nonce and tag
    TokenAuthFailed = TAVRIN_E_TOKEN_AUTH_FAILED,  // wrong key or token altered

    // Files.
    SourceMissing = TAVRIN_E_SOURCE_MISSING,           // the source file does not exist
    SourceUnreadable = TAVRIN_E_SOURCE_UNREADABLE,     // the source exists but cannot be read
    TargetNotWritable = TAVRIN_E_TARGET_NOT_WRITABLE,  // the target cannot be created or written
    DiskFull = TAVRIN_E_DISK_FULL,                     // no space left while writing
    Io = TAVRIN_E_IO,                                  // any other input/output failure
    DriveCNotConfigured = TAVRIN_E_DRIVE_C_NOT_CONFIGURED,  // no drive C: folder was set
    DriveCUnavailable = TAVRIN_E_DRIVE_C_UNAVAILABLE,  // the drive C: folder could not be opened

    // The age format.
    NotAgeFile = TAVRIN_E_NOT_AGE_FILE,           // no "age-encryption.org/v1" header, or malformed
    ArmorInvalid = TAVRIN_E_ARMOR_INVALID,        // ASCII armor malformed or not canonical
    WrongPassphrase = TAVRIN_E_WRONG_PASSPHRASE,  // the passphrase opens no stanza (wrong key)
    HeaderMac = TAVRIN_E_HEADER_MAC,              // header HMAC does not verify
    PayloadAltered = TAVRIN_E_PAYLOAD_ALTERED,    // a payload chunk fails its tag
    Truncated = TAVRIN_E_TRUNCATED,               // payload ends early or has no final chunk
    WorkFactorTooHigh = TAVRIN_E_WORK_FACTOR_TOO_HIGH,  // scrypt work factor above the limit
    UnsupportedVersion = TAVRIN_E_UNSUPPORTED_VERSION,  // a newer age version
    KdfOverBudget = TAVRIN_E_KDF_OVER_BUDGET,          // scrypt memory exceeds the whole KDF budget
    NoIdentityMatched = TAVRIN_E_NO_IDENTITY_MATCHED,  // no identity opens any stanza
    TrailingData = TAVRIN_E_TRAILING_DATA,             // bytes after the last chunk
    Cancelled = TAVRIN_E_CANCELLED,                    // the caller's cancel flag was set
    BadRecipient = TAVRIN_E_BAD_RECIPIENT,             // a recipient text cannot be parsed
    BadIdentity = TAVRIN_E_BAD_IDENTITY,               // an identity text cannot be parsed
    PassphraseNotAlone = TAVRIN_E_PASSPHRASE_NOT_ALONE,  // a passphrase beside other recipients
    NotSeekable = TAVRIN_E_NOT_SEEKABLE,                 // random access on an armored file
    BufferTooSmall = TAVRIN_E_BUFFER_TOO_SMALL,          // the output buffer cannot hold the result
    CallbackFailed = TAVRIN_E_CALLBACK_FAILED,   // the caller's read or write function failed
    StreamClosed = TAVRIN_E_STREAM_CLOSED,       // the stream finished or failed before
    Reentered = TAVRIN_E_REENTERED,              // the handle is already in a call
    HeaderTooLarge = TAVRIN_E_HEADER_TOO_LARGE,  // an age header over kMaxHeaderSize
    PluginFailed = TAVRIN_E_PLUGIN_FAILED,       // a plugin is missing, failed or misbehaved

    Internal = TAVRIN_E_INTERNAL,          // an invariant broke; never expected
    OutOfMemory = TAVRIN_E_OUT_OF_MEMORY,  // memory (ordinary or guarded) could not be allocated

    // The names of earlier releases, where they differed from the C names.
    IoError [[deprecated("use Io, as TAVRIN_E_IO")]] = TAVRIN_E_IO,
    NoMatchingStanza [[deprecated("use WrongPassphrase, as TAVRIN_E_WRONG_PASSPHRASE")]] =
        TAVRIN_E_WRONG_PASSPHRASE,
    HeaderMacMismatch [[deprecated("use HeaderMac, as TAVRIN_E_HEADER_MAC")]] = TAVRIN_E_HEADER_MAC,
    PayloadTampered [[deprecated("use PayloadAltered, as TAVRIN_E_PAYLOAD_ALTERED")]] =
        TAVRIN_E_PAYLOAD_ALTERED,
    PayloadTruncated [[deprecated("use Truncated, as TAVRIN_E_TRUNCATED")]] = TAVRIN_E_TRUNCATED,
};

// A short English name for a status, for reports ("payload tampered").
inline const char* EngineStatusName(std::int32_t status) {
    return tavrin_status_name(status);
}
inline const char* EngineStatusName(EngineStatus status) {
    return tavrin_status_name(static_cast<int>(status));
}

inline constexpr std::int32_t ToInt(EngineStatus s) {
    return static_cast<std::int32_t>(s);
}
inline constexpr bool Succeeded(std::int32_t status) {
    return status >= 0;
}

}  // namespace tavrin
