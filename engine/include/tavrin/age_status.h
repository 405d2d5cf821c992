/* The statuses the age library's functions return, for C and C++
 * (<tavrin/age.h>; <tavrin/engine_status.h> has them as a C++ enum).
 *
 * Zero or positive means success; every failure has its own negative value, so
 * that a caller (or a person reading a failure report) can tell the causes
 * apart. tavrin_status_name() gives a short English name for each. The
 * values are part of the library's binary interface and never change
 * meaning. The numbers missing here belong to the console's engine
 * (<tavrin/status.h>), which shares the name and the sentence below.
 * After a failure, tavrin_last_error() gives the calling thread a sentence
 * with the details (which chunk, which stanza types, which file).
 */
#ifndef TAVRIN_AGE_STATUS_H
#define TAVRIN_AGE_STATUS_H

#include <stddef.h>

#include <tavrin/engine_export.h>

#ifdef __cplusplus
extern "C" {
#endif

enum tavrin_status {
    TAVRIN_OK = 0,

    /* Arguments and state. No status is -6. */
    TAVRIN_E_BAD_ARGUMENT = -1, /* an argument does not have the form the function takes */
    TAVRIN_E_PATH_REFUSED = -2, /* a path leads outside its folder (console: not "c:\NAME") */
    TAVRIN_E_SAME_FILE = -7,    /* source and target name the same file */

    /* Files. */
    TAVRIN_E_SOURCE_MISSING = -20,      /* the source file does not exist */
    TAVRIN_E_SOURCE_UNREADABLE = -21,   /* the source cannot be read (permissions, not a file) */
    TAVRIN_E_TARGET_NOT_WRITABLE = -22, /* the target or its temporary file cannot be written */
    TAVRIN_E_DISK_FULL = -23,           /* no space left while writing */
    TAVRIN_E_IO = -24,                  /* any other input/output failure */

    /* The age format. */
    TAVRIN_E_NOT_AGE_FILE = -30,     /* no age header, or the header is malformed */
    TAVRIN_E_ARMOR_INVALID = -31,    /* ASCII armor malformed or not canonical */
    TAVRIN_E_WRONG_PASSPHRASE = -32, /* the scrypt stanza does not open with the passphrase */
    TAVRIN_E_HEADER_MAC = -33,       /* the header's MAC does not verify: the header was altered */
    TAVRIN_E_PAYLOAD_ALTERED = -34,  /* a payload chunk fails its tag */
    TAVRIN_E_TRUNCATED = -35,        /* the file ends early: no last chunk */
    TAVRIN_E_WORK_FACTOR_TOO_HIGH = -36, /* the scrypt work factor is above the accepted limit */
    TAVRIN_E_UNSUPPORTED_VERSION = -37,  /* a newer age version */
    TAVRIN_E_KDF_OVER_BUDGET = -38,      /* scrypt's memory exceeds the whole KDF memory budget */
    TAVRIN_E_NO_IDENTITY_MATCHED = -39,  /* no identity given opens any of the file's stanzas */
    TAVRIN_E_TRAILING_DATA = -40,        /* bytes follow the payload's last chunk */
    TAVRIN_E_CANCELLED = -41,            /* the caller's cancel flag stopped the operation */
    TAVRIN_E_BAD_RECIPIENT = -42,        /* a recipient text cannot be parsed */
    TAVRIN_E_BAD_IDENTITY = -43,         /* an identity text cannot be parsed */
    TAVRIN_E_PASSPHRASE_NOT_ALONE = -44, /* a passphrase must be a file's only recipient */
    TAVRIN_E_NOT_SEEKABLE = -45,         /* random access needs a binary age file */
    TAVRIN_E_BUFFER_TOO_SMALL = -46,     /* the caller's output buffer cannot hold the result */
    TAVRIN_E_CALLBACK_FAILED = -47, /* the caller's read or write function reported a failure */
    TAVRIN_E_STREAM_CLOSED = -48,   /* the stream finished or failed before this call */
    TAVRIN_E_REENTERED = -49,       /* the handle is already in a call (from its own callback) */
    TAVRIN_E_HEADER_TOO_LARGE =
        -50, /* an age header over 1 MiB (at most 10,699 X25519 recipients) */

    /* Plugins (age-plugin-NAME programs). */
    TAVRIN_E_PLUGIN_FAILED = -60, /* a plugin is missing, failed, or broke its protocol */

    TAVRIN_E_INTERNAL = -90,      /* an invariant broke; never expected */
    TAVRIN_E_OUT_OF_MEMORY = -91, /* memory (ordinary or guarded) could not be allocated */
};

/* A short English name for a status ("payload altered"); "unknown status"
 * for a number that is none. Never NULL; the text is static. */
TAVRIN_ENGINE_API const char* tavrin_status_name(int status);

/* The calling thread's latest failure as one sentence in UTF-8, such as
 * "decrypting: chunk 3 of the payload was altered (its tag does not
 * verify)". Copies at most capacity - 1 bytes and a NUL into buffer (nothing
 * when capacity is 0 or buffer is NULL) and returns the sentence's full
 * length, as snprintf does. The sentence names the operation and the file; it never holds a key
 * or plaintext. After a success of the same thread it is empty. */
TAVRIN_ENGINE_API size_t tavrin_last_error(char* buffer, size_t capacity);

/* Replaces the calling thread's sentence with the `length` bytes at
 * `sentence` (UTF-8, no key or plaintext in it), or empties it when
 * `sentence` is NULL: for a library or program built on the age library
 * whose own failures tavrin_last_error() then describes, as the console
 * engine's are. */
TAVRIN_ENGINE_API void tavrin_set_last_error(const char* sentence, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_AGE_STATUS_H */
