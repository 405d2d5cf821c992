/* The console engine's C interface: the operations the test console calls
 * (keying, in-memory tokens, the sample files in drive C:, scrambling),
 * reached through an opaque handle. <tavrin/encryption_engine.h> builds the
 * C++ EncryptionEngine class on it; a C program may call it directly.
 *
 * Every function returns a status of <tavrin/status.h> (>= 0 success) and
 * never throws or aborts. Handles are cheap; what an Init keys lasts for the
 * whole process, across handles, and may be used from several threads.
 *
 * The argument of an operation is UTF-16 text, as the console holds it (code
 * units, not UTF-8: a lone surrogate must reach the engine, which refuses it).
 */
#ifndef TAVRIN_ENGINE_H
#define TAVRIN_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include <tavrin/engine_export.h>
#include <tavrin/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The operations, in the console interface's order; their arguments,
 * replies and statuses are documented in <tavrin/encryption_engine.h>. */
enum tavrin_engine_operation {
    TAVRIN_OP_DECRYPT_BINARY_FILE = 0,
    TAVRIN_OP_ENCRYPT_BINARY_FILE,
    TAVRIN_OP_DECRYPT_TEXT_FILE,
    TAVRIN_OP_ENCRYPT_TEXT_FILE,
    TAVRIN_OP_ENCRYPT_BINARY_FILE_EXPAND,
    TAVRIN_OP_ENCRYPT_TEXT_EXPANDED,
    TAVRIN_OP_DECRYPT_TEXT_EXPANDED,
    TAVRIN_OP_DECRYPT_BINARY_FILE_EXPAND,
    TAVRIN_OP_DECRYPT_BINARY,
    TAVRIN_OP_ENCRYPT_BINARY,
    TAVRIN_OP_DECRYPT_TEXT,
    TAVRIN_OP_ENCRYPT_TEXT,
    TAVRIN_OP_TEXT_INIT,
    TAVRIN_OP_BINARY_INIT,
    TAVRIN_OP_SCRAMBLE_FILE,
    TAVRIN_OP_XSCRAMBLE,
    TAVRIN_OP_SHUTDOWN,
    TAVRIN_OP_COUNT
};

/* Which side's key an operation sets or needs. */
enum tavrin_engine_side { TAVRIN_SIDE_NONE = 0, TAVRIN_SIDE_TEXT, TAVRIN_SIDE_BINARY };

/* The operation's name as the C++ interface spells it ("EncryptTextFile"),
 * for messages about it; NULL for a number that is no operation. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED const char* tavrin_engine_operation_name(int operation);
/* The side whose key the operation sets (TEXT_INIT, BINARY_INIT) or needs
 * (every file and token operation): TAVRIN_SIDE_TEXT or TAVRIN_SIDE_BINARY;
 * TAVRIN_SIDE_NONE for scrambling, SHUTDOWN and a number that is no
 * operation. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_engine_operation_side(int operation);

typedef struct tavrin_engine tavrin_engine;

/* Receives the argument as the operation left it (the same text when the
 * operation does not replace it). Called exactly once per call that reached
 * the operation, success or failure; `text` lives only during the call. */
typedef void (*tavrin_text16_fn)(void* context, const uint16_t* text, size_t length);

/* Creates a handle on the settings of the latest tavrin_engine_configure().
 * TAVRIN_E_INTERNAL when the crypto library cannot start, OUT_OF_MEMORY. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_engine_new(tavrin_engine** engine);
/* Releases the handle (NULL is accepted). Keying stays. */
TAVRIN_ENGINE_API void tavrin_engine_free(tavrin_engine* engine);

/* Runs one operation on `length` UTF-16 code units at `argument` and hands
 * the resulting argument to `reply`. The key operations (TEXT_INIT,
 * BINARY_INIT) overwrite the caller's units with zeros and reply with the
 * empty text, so that the key does not linger. BAD_ARGUMENT for an unknown
 * operation, without calling reply. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_engine_call(tavrin_engine* engine, int operation,
                                                            uint16_t* argument, size_t length,
                                                            tavrin_text16_fn reply, void* context);

/* Process-wide settings, for handles created afterwards:
 *   drive_c_directory   UTF-8 path of the existing folder that stands for
 *                       the root of drive C: ("" or NULL: none)
 *   scrypt_work_factor  log2 N of new age files, 10 to 22 (18 is age's default)
 *   max_work_factor     highest log2 N accepted when decrypting, 1 to 22
 *   kdf_memory_budget   bytes all key derivations may hold at once, at least 64 MiB
 * SETTINGS_REFUSED (nothing changed) when a value is out of range;
 * otherwise the folder is opened and the result is OK, DRIVE_C_NOT_CONFIGURED
 * (no folder given) or DRIVE_C_UNAVAILABLE, which the file operations of
 * later handles then return too. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_engine_configure(const char* drive_c_directory,
                                                                 int scrypt_work_factor,
                                                                 int max_work_factor,
                                                                 uint64_t kdf_memory_budget);

/* What the latest configuration made of its folder: returns OK,
 * DRIVE_C_NOT_CONFIGURED or DRIVE_C_UNAVAILABLE, stores the errno of a failed
 * open in *system_error (0 otherwise; may be NULL), and copies the folder as
 * set into `directory` as tavrin_last_error() does, its full length into
 * *directory_length (may be NULL). */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_engine_drive_c_state(char* directory,
                                                                     size_t capacity,
                                                                     size_t* directory_length,
                                                                     int* system_error);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_ENGINE_H */
