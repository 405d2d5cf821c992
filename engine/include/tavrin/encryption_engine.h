// The encryption engine component: keying, in-memory encryption, age-format file
// encryption and file scrambling, reached through one interface.
//
// Included as <tavrin/encryption_engine.h>; the program links
// libtavrin-engine.so.1 (CMake: TavrinEngine::TavrinEngine, pkg-config:
// tavrin-engine). Everything here is inline code over the library's C
// interface (<tavrin/engine.h>), so no C++ type crosses into the library and
// a program built with either libstdc++ string ABI works with it.
// EngineLibraryVersion() and TAVRIN_ENGINE_VERSION_* tell whether the
// library loaded matches the headers.
//
// Every operation takes the caller's EngineArg by reference, reads it and may
// replace it, and returns a status (>= 0 success, < 0 failure; see engine_status.h).
// Instances are cheap; keying done through any instance lasts for the whole
// process, across instances, and is safe to use from several threads.
//
// No operation throws: every failure, including running out of memory, comes
// back as a status, and on failure no file is created or changed.
//
// Argument forms
//   one path    "c:\NAME": a drive C: path with no space in it.
//   two paths   "c:\SRC c:\DST": source, exactly one space, target; no other
//               space anywhere (so neither name may contain one).
//   Text of another shape gives BadArgument; a path that is not a plain
//   "c:\NAME" inside drive C: gives PathRefused.
//
// Keys. TextInit keys the text side, BinaryInit the binary side. The key text
// is the scrypt passphrase of that side's age files; in-memory tokens use a key
// derived from it with Argon2id. Keys live only in guarded memory and are wiped
// at Shutdown and when the process ends.
//
// Files are read and written in the public age v1 format
// (age-encryption.org/v1, one scrypt passphrase stanza), so any age tool can
// decrypt what the engine writes and the engine reads what they write. Every
// decrypt operation accepts binary and ASCII-armored files alike. A target is
// replaced only when the whole operation succeeded (written to a temporary
// file beside it, flushed, renamed over it); source and target must be two
// different files (SameFile). The source must be an existing regular file:
// SourceMissing, SourceUnreadable. Without a usable drive C: folder every file
// and scramble operation returns DriveCNotConfigured or DriveCUnavailable
// (see ConfigureEncryptionEngine). Writing: TargetNotWritable, DiskFull,
// Io. Decrypting: NotAgeFile, ArmorInvalid, WrongPassphrase (wrong key),
// HeaderMac, PayloadAltered, Truncated, TrailingData (bytes
// after the last chunk), WorkFactorTooHigh, UnsupportedVersion. Encrypting and
// decrypting: KdfOverBudget when the work factor's scrypt memory exceeds the
// whole KDF memory budget (EngineSettings).
//
// Statuses every operation can return: ShutDown after Shutdown, OutOfMemory,
// Internal. File and token operations of a side return NotKeyed until that
// side's Init has succeeded.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include <tavrin/engine.h>
#include <tavrin/engine_status.h>
#include <tavrin/engine_version.h>
#include <tavrin/kdf_limits.h>

namespace tavrin {

// The one argument of every operation: UTF-16 text.
using EngineArg = std::u16string;

// The operations in interface order, numbered as the C interface numbers them
// (a new one comes last, as its number does).
enum class EngineOp : int {
    DecryptBinaryFile = TAVRIN_OP_DECRYPT_BINARY_FILE,
    EncryptBinaryFile = TAVRIN_OP_ENCRYPT_BINARY_FILE,
    DecryptTextFile = TAVRIN_OP_DECRYPT_TEXT_FILE,
    EncryptTextFile = TAVRIN_OP_ENCRYPT_TEXT_FILE,
    EncryptBinaryFileExpand = TAVRIN_OP_ENCRYPT_BINARY_FILE_EXPAND,
    EncryptTextExpanded = TAVRIN_OP_ENCRYPT_TEXT_EXPANDED,
    DecryptTextExpanded = TAVRIN_OP_DECRYPT_TEXT_EXPANDED,
    DecryptBinaryFileExpand = TAVRIN_OP_DECRYPT_BINARY_FILE_EXPAND,
    DecryptBinary = TAVRIN_OP_DECRYPT_BINARY,
    EncryptBinary = TAVRIN_OP_ENCRYPT_BINARY,
    DecryptText = TAVRIN_OP_DECRYPT_TEXT,
    EncryptText = TAVRIN_OP_ENCRYPT_TEXT,
    TextInit = TAVRIN_OP_TEXT_INIT,
    BinaryInit = TAVRIN_OP_BINARY_INIT,
    ScrambleFile = TAVRIN_OP_SCRAMBLE_FILE,
    XScramble = TAVRIN_OP_XSCRAMBLE,
    Shutdown = TAVRIN_OP_SHUTDOWN,
};

// Which side's key an operation keys or needs.
enum class EngineSide {
    None = TAVRIN_SIDE_NONE,
    Text = TAVRIN_SIDE_TEXT,
    Binary = TAVRIN_SIDE_BINARY,
};

// The operation's name as this interface spells it ("EncryptTextFile"), for
// messages about it.
inline const char* EngineOperationName(EngineOp op) {
    const char* name = tavrin_engine_operation_name(static_cast<int>(op));
    return name != nullptr ? name : "unknown operation";
}

// The side whose key the operation keys or needs (None: scrambling, Shutdown).
inline EngineSide EngineOperationSide(EngineOp op) {
    return static_cast<EngineSide>(tavrin_engine_operation_side(static_cast<int>(op)));
}

class EncryptionEngine {
  public:
    virtual ~EncryptionEngine() = default;

    // Runs one operation: every named operation below is this call with its
    // number. An engine implements this one function; BadArgument for a
    // number that is no operation.
    virtual std::int32_t Call(EngineOp op, EngineArg& arg) = 0;

    // The operations in interface order. Unless said otherwise an operation
    // leaves the argument as it was.
    // clang-format off

    // Two paths, binary side: decrypts the age file SRC into DST.
    std::int32_t DecryptBinaryFile(EngineArg& arg) { return Call(EngineOp::DecryptBinaryFile, arg); }
    // Two paths, binary side: encrypts SRC into DST as binary age.
    std::int32_t EncryptBinaryFile(EngineArg& arg) { return Call(EngineOp::EncryptBinaryFile, arg); }
    // One path Q, text side: decrypts the age file Q into Q with its extension
    // replaced by "dec" ("c:\test.enc" -> "c:\test.dec"; a name without a dot
    // gets ".dec" appended). SameFile when that is Q itself.
    std::int32_t DecryptTextFile(EngineArg& arg) { return Call(EngineOp::DecryptTextFile, arg); }
    // One path P, text side: encrypts P as ASCII-armored age into P with its
    // extension replaced by "enc" ("c:\test.txt" -> "c:\test.enc"). SameFile
    // when that is P itself.
    std::int32_t EncryptTextFile(EngineArg& arg) { return Call(EngineOp::EncryptTextFile, arg); }

    // The expanded forms: two paths, SRC -> DST, and on success the argument
    // becomes a one-line reply naming both paths as written and the sizes, e.g.
    //   "Encrypted c:\test.txt (68 bytes) into c:\test.txp (410 bytes,
    //    ASCII-armored age, scrypt)."
    //   "Decrypted c:\test.txp (410 bytes, ASCII-armored age) into c:\test.tdc
    //    (68 bytes)."
    // (each one line). A reply never contains a key.
    // Binary side: encrypts SRC into DST as ASCII-armored age.
    std::int32_t EncryptBinaryFileExpand(EngineArg& arg) { return Call(EngineOp::EncryptBinaryFileExpand, arg); }
    // Text side: encrypts SRC into DST as ASCII-armored age.
    std::int32_t EncryptTextExpanded(EngineArg& arg) { return Call(EngineOp::EncryptTextExpanded, arg); }
    // Text side: decrypts the age file SRC into DST.
    std::int32_t DecryptTextExpanded(EngineArg& arg) { return Call(EngineOp::DecryptTextExpanded, arg); }
    // Binary side: decrypts the age file SRC into DST.
    std::int32_t DecryptBinaryFileExpand(EngineArg& arg) { return Call(EngineOp::DecryptBinaryFileExpand, arg); }

    // In-memory tokens. Encrypting replaces the argument by a token; decrypting
    // replaces a token by the text it was made from. A token made in any run
    // decrypts in any other run keyed with the same key.
    //   Binary token: the sealed bytes (version byte, salt, nonce, ciphertext
    //   and tag), one byte per character (U+0000 to U+00FF).
    //   Text token: "TV1:" followed by standard base64 of salt, nonce,
    //   ciphertext and tag; printable ASCII only.
    // Decrypting: BadToken (a character outside the carrier's alphabet, wrong
    // prefix or version), TokenTruncated (too short to be a token),
    // TokenAuthFailed (made with another key, or altered).
    // Encrypting: BadArgument when the text holds a lone UTF-16 surrogate.
    std::int32_t DecryptBinary(EngineArg& arg) { return Call(EngineOp::DecryptBinary, arg); }
    std::int32_t EncryptBinary(EngineArg& arg) { return Call(EngineOp::EncryptBinary, arg); }
    std::int32_t DecryptText(EngineArg& arg) { return Call(EngineOp::DecryptText, arg); }
    std::int32_t EncryptText(EngineArg& arg) { return Call(EngineOp::EncryptText, arg); }

    // Keying: the argument is the key, exactly 8 ASCII digits for the text
    // side and 9 for the binary side, else BadKey. The keying lasts for the
    // whole process, across instances; keying again with another key replaces
    // the side's key. Whatever the outcome, the argument's characters are
    // overwritten with zeros and the argument is left empty, so the key does
    // not linger in the caller's text.
    std::int32_t TextInit(EngineArg& arg) { return Call(EngineOp::TextInit, arg); }
    std::int32_t BinaryInit(EngineArg& arg) { return Call(EngineOp::BinaryInit, arg); }

    // Scrambling is NOT encryption. Its keystream is derived from public values
    // (a fixed label, and for ScrambleFile the number pair in the argument), so
    // anyone can undo it. Never use it to protect data. Needs no keying.
    //
    // ScrambleFile: the argument is NUMBER ":" NUMBER ":" PATH, where NUMBER is
    // a 16-bit signed value written with one leading space when zero or
    // positive and a minus sign when negative, digits without leading zeros
    // (" 12: 34:c:\test.dat", "-5:-7:c:\test.dat"); else BadArgument, or
    // PathRefused for the path. Rewrites the file in place (replaced as a
    // whole, crash-safe) by an involution keyed by the pair: a second call with
    // the same argument restores the exact bytes.
    std::int32_t ScrambleFile(EngineArg& arg) { return Call(EngineOp::ScrambleFile, arg); }
    // XScramble: two paths; the same kind of involution with a fixed key of its
    // own, SRC -> DST, so scrambling the result again gives back SRC's bytes.
    std::int32_t XScramble(EngineArg& arg) { return Call(EngineOp::XScramble, arg); }

    // Wipes every key and every derived key; any argument is accepted (the
    // console hands over the empty text) and left as it was. From then on
    // every operation of every instance, Init and Shutdown included, returns
    // ShutDown.
    std::int32_t Shutdown(EngineArg& arg) { return Call(EngineOp::Shutdown, arg); }
    // clang-format on
};

// Process-wide settings of the component. Set once before the first instance is
// created (a later call replaces them for instances created afterwards).
struct EngineSettings {
    // Host directory that stands for the root of drive C:. Every path the engine
    // is given ("c:\NAME") resolves to NAME inside this directory, never outside.
    std::string driveCDirectory;
    // scrypt work factor (log2 N) written into new age files, from
    // kMinScryptWorkFactor to kMaxScryptWorkFactor.
    int scryptWorkFactor = kDefaultScryptWorkFactor;
    // Highest work factor accepted when decrypting (1 to kMaxScryptWorkFactor);
    // higher ones are refused (WorkFactorTooHigh) instead of spending minutes
    // and gigabytes.
    int maxScryptWorkFactor = kMaxScryptWorkFactor;
    // Bytes that all key derivations of the process may hold at once (at least
    // kMinKdfMemoryBudget): a derivation waits for room, and one whose memory
    // exceeds the whole budget fails with KdfOverBudget. Applies at once to
    // every instance.
    std::uint64_t kdfMemoryBudget = kDefaultKdfMemoryBudget;
};

// Thread-safe. Returns SettingsRefused (changing nothing) when a value is out
// of its range. Otherwise the settings apply to instances created afterwards,
// and the drive C: folder, which must exist (the engine creates no folder), is
// opened: the result is Ok, DriveCNotConfigured when driveCDirectory is empty,
// or DriveCUnavailable when the folder cannot be opened, and the file
// operations of those instances then return that same status. Before the
// first call there is no drive C: (DriveCNotConfigured).
inline std::int32_t ConfigureEncryptionEngine(const EngineSettings& settings) {
    return tavrin_engine_configure(settings.driveCDirectory.c_str(), settings.scryptWorkFactor,
                                   settings.maxScryptWorkFactor, settings.kdfMemoryBudget);
}

// What the latest configuration made of its drive C: folder, so a caller can
// report the folder and the system's reason when file operations return
// DriveCNotConfigured or DriveCUnavailable.
struct DriveCState {
    std::int32_t status;    // Ok, DriveCNotConfigured or DriveCUnavailable
    std::string directory;  // the folder as set (empty when none was)
    int systemError;        // errno of the failed open (0 unless DriveCUnavailable)
};
inline DriveCState EngineDriveCState() {
    DriveCState state{0, {}, 0};
    std::size_t length = 0;
    state.status = tavrin_engine_drive_c_state(nullptr, 0, &length, &state.systemError);
    try {
        state.directory.resize(length);
        // The same state again, now with the folder's text: its status is the first one's.
        [[maybe_unused]] const int again =
            tavrin_engine_drive_c_state(state.directory.data(), length + 1, &length, nullptr);
    } catch (const std::bad_alloc&) {
        return {ToInt(EngineStatus::OutOfMemory), {}, 0};
    }
    return state;
}

namespace detail {

// An EncryptionEngine over one handle of the C interface.
class EngineHandle final : public EncryptionEngine {
  public:
    explicit EngineHandle(tavrin_engine* handle) : handle_(handle) {}
    ~EngineHandle() override { tavrin_engine_free(handle_); }
    EngineHandle(const EngineHandle&) = delete;
    EngineHandle& operator=(const EngineHandle&) = delete;

    std::int32_t Call(EngineOp op, EngineArg& arg) override {
        Reply reply;
        const std::int32_t status = tavrin_engine_call(handle_, static_cast<int>(op),
                                                       reinterpret_cast<std::uint16_t*>(arg.data()),
                                                       arg.size(), &Store, &reply);
        if (!reply.stored) return status < 0 ? status : ToInt(EngineStatus::OutOfMemory);
        // An emptied argument keeps its storage, which the key operations
        // have zeroed in place.
        if (reply.text.empty()) {
            arg.clear();
        } else if (reply.text != arg) {
            arg.swap(reply.text);
        }
        return status;
    }

  private:
    // The argument as the operation left it; a reply that cannot be stored
    // turns the call into OutOfMemory.
    struct Reply {
        EngineArg text;
        bool stored = false;
    };
    static void Store(void* context, const std::uint16_t* text, std::size_t length) {
        auto& reply = *static_cast<Reply*>(context);
        try {
            reply.text.assign(reinterpret_cast<const char16_t*>(text), length);
            reply.stored = true;
        } catch (const std::bad_alloc&) {
        }
    }

    tavrin_engine* handle_;
};

}  // namespace detail

// The component facility: creates a new instance of the real engine.
// Returns nullptr only when the crypto library cannot start (or memory runs out).
inline std::unique_ptr<EncryptionEngine> CreateEncryptionEngine() {
    tavrin_engine* handle = nullptr;
    if (tavrin_engine_new(&handle) != TAVRIN_OK) return nullptr;
    try {
        return std::make_unique<detail::EngineHandle>(handle);
    } catch (const std::bad_alloc&) {
        tavrin_engine_free(handle);
        return nullptr;
    }
}

// The version of the library actually loaded (TAVRIN_ENGINE_VERSION_* in
// engine_version.h give the headers' own). A program built against headers
// 1.N runs with any library 1.M where M >= N.
struct EngineVersion {
    int major;
    int minor;
    const char* text;  // "1.0.0"
};
inline EngineVersion EngineLibraryVersion() {
    return {tavrin_version_major(), tavrin_version_minor(), tavrin_version_string()};
}

}  // namespace tavrin
