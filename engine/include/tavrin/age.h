/* The age library: the public age v1 file format (age-encryption.org/v1),
 * to and from any source and sink, for C and C++ (<tavrin/age_cxx.h> wraps
 * it in RAII handles).
 *
 *   Recipients   whom a new file is encrypted to: one scrypt passphrase (which
 *                must be the file's only recipient), or public keys.
 *   Identities   what may open a file: passphrases, private keys.
 *   Streams      encrypt by pushing plaintext (write, then finish); decrypt by
 *                pulling plaintext (read). Either works over the caller's
 *                read or write function, so over a file descriptor, memory,
 *                a socket or anything else; memory stays bounded (one chunk
 *                of 64 KiB and the header) whatever the size.
 *   Random access  read any byte range of a binary age file on a seekable
 *                source; only the chunks it touches are read and authenticated.
 *   Files        encrypt or decrypt from one path to another: the target is
 *                written to a temporary file beside it and only replaces it
 *                once the whole file is written and authenticated; a new
 *                target is private (0600) unless asked otherwise, one that
 *                exists keeps its mode, owner and group (where allowed), and
 *                one the caller may not write or with other hard links is
 *                refused (TARGET_NOT_WRITABLE). A termination signal in the
 *                instant of the replacing waits until it is done; what a
 *                SIGKILL then leaves (".tavrin-tmp-NAME-HEX", locked by no
 *                live writer) the next file call on that folder removes.
 *
 * Every function returns a status of <tavrin/age_status.h> (>= 0 success), never
 * throws or aborts, and on failure leaves tavrin_last_error() a sentence with
 * the details. Texts and paths are UTF-8. Handles may be used from one thread
 * at a time; recipients and identities, once built, may be shared by several
 * streams on several threads. An encryptor, decryptor or random-access handle
 * called while a call on it runs (from its own read or write function, say)
 * returns REENTERED and the running call goes on unharmed; one freed from
 * there is freed once the running call returns. The library starts its
 * crypto library itself.
 *
 * A minimal encryption to a passphrase, writing to a descriptor:
 *
 *     tavrin_age_recipients* to = NULL;
 *     tavrin_age_encryptor* enc = NULL;
 *     int fd = STDOUT_FILENO;
 *     int s = tavrin_age_recipients_new(&to);
 *     if (s == TAVRIN_OK) s = tavrin_age_recipients_add_passphrase(to, "pass", 4, 0);
 *     if (s == TAVRIN_OK) s = tavrin_age_encryptor_new(&enc, to, TAVRIN_AGE_ARMOR,
 *                                                      tavrin_fd_write, &fd);
 *     if (s == TAVRIN_OK) s = tavrin_age_encryptor_write(enc, data, size);
 *     if (s == TAVRIN_OK) s = tavrin_age_encryptor_finish(enc);
 *     tavrin_age_encryptor_free(enc);
 *     tavrin_age_recipients_free(to);
 */
#ifndef TAVRIN_AGE_H
#define TAVRIN_AGE_H

#include <stddef.h>
#include <stdint.h>

#include <tavrin/age_status.h>
#include <tavrin/engine_export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The caller's ends ------------------------------------------------- */

/* Takes all `length` bytes; returns 0, or anything else to fail the stream
 * (which then returns TAVRIN_E_CALLBACK_FAILED, or the value itself when it
 * is one of the library's negative statuses). */
typedef int (*tavrin_write_fn)(void* context, const unsigned char* data, size_t length);
/* Reads up to `capacity` bytes into `buffer` and stores how many in *length;
 * 0 bytes means the end. Returns 0, or anything else as tavrin_write_fn. */
typedef int (*tavrin_read_fn)(void* context, unsigned char* buffer, size_t capacity,
                              size_t* length);
/* As tavrin_read_fn, at `offset` from the start, independent of any other
 * read; fewer bytes than asked only at the end. */
typedef int (*tavrin_read_at_fn)(void* context, uint64_t offset, unsigned char* buffer,
                                 size_t capacity, size_t* length);

/* Ready-made ends over a file descriptor: `context` points at an int holding
 * the descriptor. They retry on EINTR and return TAVRIN_E_IO (or DISK_FULL)
 * with errno in tavrin_last_error(); BAD_ARGUMENT for a NULL context, length
 * or (with a nonzero size) buffer. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_fd_write(void* context, const unsigned char* data,
                                                         size_t length);
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_fd_read(void* context, unsigned char* buffer,
                                                        size_t capacity, size_t* length);
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_fd_read_at(void* context, uint64_t offset,
                                                           unsigned char* buffer, size_t capacity,
                                                           size_t* length);

/* ---- Recipients and identities ----------------------------------------- */

typedef struct tavrin_age_recipients tavrin_age_recipients;
typedef struct tavrin_age_identities tavrin_age_identities;

/* An empty set. Free with the matching _free (NULL is accepted). */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_recipients_new(
    tavrin_age_recipients** recipients);
TAVRIN_ENGINE_API void tavrin_age_recipients_free(tavrin_age_recipients* recipients);

/* Adds a scrypt passphrase of `length` bytes (any bytes; the command line
 * passes UTF-8) with work factor log2 N from 10 to 22, or 0 for the default
 * 18 (a fraction of a second and 256 MiB). BAD_ARGUMENT for an empty
 * passphrase or a factor out of range; KDF_OVER_BUDGET when the factor's
 * memory cannot be had here (see tavrin_age_set_kdf_memory_budget), refused
 * now rather than when encrypting; PASSPHRASE_NOT_ALONE when the set already
 * holds a recipient. The passphrase is copied into guarded memory. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_recipients_add_passphrase(
    tavrin_age_recipients* recipients, const char* passphrase, size_t length, int work_factor);
/* Adds one recipient of any type the library knows ("age1..." exactly as
 * age-keygen prints it, for X25519; an SSH public key line, "ssh-ed25519
 * AAAA... comment" or "ssh-rsa AAAA...", as a .pub file or an
 * authorized_keys line holds it, options included; RSA keys of 2048 to 16384
 * bits); the text's form picks the type.
 * BAD_RECIPIENT (the sentence says why, and names the kind of key a text of
 * another type looks like); PASSPHRASE_NOT_ALONE when the set holds a
 * passphrase. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_recipients_add(
    tavrin_age_recipients* recipients, const char* recipient);
/* Adds every recipient of a recipients file's text (age -R): one recipient
 * a line, LF or CRLF; empty lines and lines starting with "#" are skipped.
 * BAD_RECIPIENT names the line that is refused; nothing is added then. SSH
 * public keys of types age cannot encrypt to (ECDSA, security keys: a code
 * host's keys listing holds them) are skipped, as age skips them; on
 * success tavrin_last_error() then names the lines skipped (and is empty
 * when none were), for the caller to warn about. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_recipients_add_file(
    tavrin_age_recipients* recipients, const char* text, size_t length);
/* How many recipients the set holds. */
TAVRIN_ENGINE_API size_t tavrin_age_recipients_count(const tavrin_age_recipients* recipients);
/* The text of recipient `index` (0-based, in the order added; "" for a
 * passphrase), NUL-terminated in `text` of `size` bytes. `*length`, when
 * `length` is not NULL, gets the text's length without the NUL, also when
 * the status is BUFFER_TOO_SMALL (then nothing is written): `text` may be
 * NULL with `size` 0 to learn it. BAD_ARGUMENT for an index out of range or
 * a NULL `text` with a nonzero `size`. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_recipients_text(
    const tavrin_age_recipients* recipients, size_t index, char* text, size_t size, size_t* length);

TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_new(
    tavrin_age_identities** identities);
TAVRIN_ENGINE_API void tavrin_age_identities_free(tavrin_age_identities* identities);

/* Adds a passphrase that may open scrypt stanzas. BAD_ARGUMENT when empty. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_add_passphrase(
    tavrin_age_identities* identities, const char* passphrase, size_t length);
/* Adds every identity of an identity file's text, in age-keygen's format
 * (age -i): one identity ("AGE-SECRET-KEY-1...") a line, "#" comments and
 * empty lines skipped; as tavrin_age_recipients_add_file() reads a
 * recipients file. Or a whole SSH private key file: OpenSSH's format
 * (ssh-ed25519 or ssh-rsa, plain or passphrase-protected), PEM "RSA PRIVATE
 * KEY" or PKCS#8 "PRIVATE KEY" (RSA or Ed25519, not encrypted).
 * BAD_IDENTITY names the line that is refused (never its text); nothing is
 * added then. The caller may wipe its text afterwards: the keys are copied
 * into guarded memory. A protected SSH key asks the passphrase reader set
 * before this call. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_add_file(
    tavrin_age_identities* identities, const char* text, size_t length);
/* The same call under its first name; one identity's text is a file of one
 * line, so it takes a single identity too. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_add(
    tavrin_age_identities* identities, const char* text, size_t length);
/* How many identities the set holds, passphrases not counted. */
TAVRIN_ENGINE_API size_t tavrin_age_identities_count(const tavrin_age_identities* identities);
/* The text of identity `index` ("AGE-SECRET-KEY-1..."), as
 * tavrin_age_recipients_text() gives a recipient's. It is a secret: the
 * caller wipes `text` when done with it (sodium_memzero, explicit_bzero). */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_text(
    const tavrin_age_identities* identities, size_t index, char* text, size_t size, size_t* length);
/* Identity `index` as an identity file of age-keygen's form: the lines
 * "# created: TIME" (local time, RFC 3339), "# public key: RECIPIENT" and
 * the identity, each ending in LF; given back as tavrin_age_identities_text()
 * does, and as secret. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_file(
    const tavrin_age_identities* identities, size_t index, char* text, size_t size, size_t* length);
/* Adds a new identity of the named key type ("X25519"; NULL for X25519) from
 * the system's random generator. BAD_ARGUMENT for a type the library cannot
 * make keys of. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_generate(
    tavrin_age_identities* identities, const char* type);
/* Adds the recipient of every identity in `identities` (age -e -i): the
 * files made for them open with those identities. BAD_ARGUMENT when
 * `identities` holds a passphrase; nothing is added on any failure. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_recipients_add_identities(
    tavrin_age_recipients* recipients, const tavrin_age_identities* identities);

/* Asks for the passphrase of a protected key (an SSH private key file
 * ssh-keygen encrypted): writes it into `buffer` (room for `capacity`
 * bytes), its length into *length, and returns 0; anything else when there
 * is none (the key is then unusable, and a file for it fails with
 * BAD_IDENTITY). `prompt` says which key ("ssh-ed25519 SHA256:...").
 * Called only when a file has a stanza for that key, at most once per key,
 * on the thread that opens the file. */
typedef int (*tavrin_passphrase_fn)(void* context, const char* prompt, char* buffer,
                                    size_t capacity, size_t* length);
/* The reader, with its `context`, that protected keys of identity files
 * added after this call use; NULL for none (such a key still gives its
 * recipient, but a file for it fails with BAD_IDENTITY). The context must
 * stay valid as long as the identities. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_set_passphrase_reader(
    tavrin_age_identities* identities, tavrin_passphrase_fn reader, void* context);

/* The highest scrypt work factor these identities will run, 1 to 22
 * (default 22). A file asking for more fails with WORK_FACTOR_TOO_HIGH
 * before any work, naming both factors. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_set_max_work_factor(
    tavrin_age_identities* identities, int max_work_factor);

/* ---- Plugins ----------------------------------------------------------- */

/* Keys of age plugins, recipients "age1NAME1..." and identities
 * "AGE-PLUGIN-NAME-1...", are added as any other key; the program
 * age-plugin-NAME then wraps or unwraps the file key when a file is made or
 * opened (the age plugin protocol, recipient-v1 and identity-v1). It is looked
 * for in the absolute folders of PATH only, never the working directory. All
 * of a file's keys of one plugin go to one run of it. A plugin that is
 * missing, fails, breaks its protocol, says nothing for minutes or exits early
 * fails the operation with PLUGIN_FAILED and a sentence naming the plugin.
 *
 * What a plugin asks of the user goes to the caller's functions below (the
 * library never reads or writes a terminal). They are called on the thread
 * that encrypts or decrypts, while that call runs. Texts are NUL-terminated
 * UTF-8 from the plugin, with control characters other than LF and tab
 * replaced by '?'. A NULL function, or one returning nonzero, tells the
 * plugin that the request cannot be met. */
typedef struct tavrin_age_plugin_ui {
    void* context;
    /* A message for the user ("touch your token"). */
    int (*display)(void* context, const char* plugin, const char* message);
    /* A value the user types in answer to `prompt`: up to `capacity` bytes
     * into `answer`, its length in *length. `secret` is 1 for a PIN or
     * passphrase (not echoed; the caller wipes its own copies). */
    int (*request)(void* context, const char* plugin, const char* prompt, int secret, char* answer,
                   size_t capacity, size_t* length);
    /* A choice: *chose_yes 1 for `yes`, 0 for `no` (`no` is NULL when the
     * plugin offers only `yes`). */
    int (*confirm)(void* context, const char* plugin, const char* message, const char* yes,
                   const char* no, int* chose_yes);
    /* The plugin has said nothing for a few seconds (told once a run), so
     * that the user knows what is being waited for. */
    void (*waiting)(void* context, const char* plugin);
} tavrin_age_plugin_ui;

/* The functions the plugins among these keys use, copied (NULL: none, and
 * every request is refused); keys added before and after the call use them. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_recipients_set_plugin_ui(
    tavrin_age_recipients* recipients, const tavrin_age_plugin_ui* ui);
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_set_plugin_ui(
    tavrin_age_identities* identities, const tavrin_age_plugin_ui* ui);
/* Adds the plugin age-plugin-NAME itself, without an identity of its own
 * (age -j NAME): it opens the files it knows how to. Added to recipients
 * through tavrin_age_recipients_add_identities(), it is given the file key to
 * wrap as it sees fit. BAD_ARGUMENT for a name of other characters than
 * letters, digits and "-_.+". */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_identities_add_plugin(
    tavrin_age_identities* identities, const char* name);

/* Buffer sizes, with the terminating NUL, of an X25519 identity's text
 * ("AGE-SECRET-KEY-1...", 74 characters) and a recipient's ("age1...", 62). */
#define TAVRIN_AGE_X25519_IDENTITY_SIZE 75
#define TAVRIN_AGE_X25519_RECIPIENT_SIZE 63

/* A new X25519 key pair from the system's random generator: the identity's
 * text and its recipient's, NUL-terminated. The caller wipes `identity`
 * when done with it (sodium_memzero, explicit_bzero). */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_x25519_generate(
    char identity[TAVRIN_AGE_X25519_IDENTITY_SIZE],
    char recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE]);
/* The recipient of an identity's text (age-keygen -y). BAD_IDENTITY. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_x25519_recipient(
    const char* identity, char recipient[TAVRIN_AGE_X25519_RECIPIENT_SIZE]);

/* ---- Rekeying ------------------------------------------------------------ */

/* Replaces an age file's recipients without touching its payload: reads the
 * file (binary or armored) from `read`, opens its header with `identities`
 * (the header's MAC is verified), wraps the same file key for `recipients`
 * and writes the new header followed by the old payload, byte for byte, to
 * `write`, armored when `flags` says TAVRIN_AGE_ARMOR. The payload is copied,
 * not decrypted: a damaged payload is found when the new file is decrypted.
 * The file key stays the same, so rekeying revokes nothing: an old recipient
 * who kept the old file (or its file key) can still read the contents.
 * Errors as tavrin_age_decrypt()'s and tavrin_age_encrypt()'s. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_rekey(const tavrin_age_identities* identities,
                                                          const tavrin_age_recipients* recipients,
                                                          int flags, tavrin_read_fn read,
                                                          void* read_context, tavrin_write_fn write,
                                                          void* write_context);

/* ---- Encryption: push form --------------------------------------------- */

/* Flags of new files. */
#define TAVRIN_AGE_BINARY 0
#define TAVRIN_AGE_ARMOR 1 /* ASCII armor: PEM-style, 64-column base64 lines */

typedef struct tavrin_age_encryptor tavrin_age_encryptor;

/* The exact size of the age file that encrypting `plaintext_size` bytes to
 * these recipients gives, in *size, before anything is written (so that a
 * caller can allocate the output or preallocate a file). BAD_ARGUMENT for
 * unknown flags, no recipient, a size past 2^64 bytes or a plugin's recipient
 * (whose stanzas only the plugin knows); HEADER_TOO_LARGE when the header
 * would be over 1 MiB (more than 10,699 X25519 recipients), which every
 * encryption refuses and no file this library reads has. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_encrypted_size(
    const tavrin_age_recipients* recipients, int flags, uint64_t plaintext_size, uint64_t* size);

/* Starts a file: makes the file key, wraps it for every recipient (running
 * scrypt for a passphrase) and writes the header through `write`. Then
 * tavrin_age_encryptor_write() as often as needed, and _finish() to seal
 * the last chunk. Without finish the output is not a valid file. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_encryptor_new(
    tavrin_age_encryptor** encryptor, const tavrin_age_recipients* recipients, int flags,
    tavrin_write_fn write, void* context);
/* Encrypts `length` bytes; whole chunks go to `write` as they fill. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_encryptor_write(tavrin_age_encryptor* encryptor,
                                                                    const unsigned char* data,
                                                                    size_t length);
/* Seals the last chunk and ends the armor. After it, or after any failure,
 * write and finish return STREAM_CLOSED. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_encryptor_finish(
    tavrin_age_encryptor* encryptor);
/* Releases the encryptor and wipes its keys (NULL is accepted). */
TAVRIN_ENGINE_API void tavrin_age_encryptor_free(tavrin_age_encryptor* encryptor);

/* ---- Decryption: pull form --------------------------------------------- */

typedef struct tavrin_age_decryptor tavrin_age_decryptor;

/* Reads the header from `read` (binary or armored, told apart by the first
 * bytes), finds the stanza an identity opens and verifies the header's MAC.
 * Fails with NOT_AGE_FILE, HEADER_TOO_LARGE, ARMOR_INVALID, UNSUPPORTED_VERSION,
 * NO_IDENTITY_MATCHED (the sentence names the stanza types found),
 * WRONG_PASSPHRASE, WORK_FACTOR_TOO_HIGH, KDF_OVER_BUDGET or HEADER_MAC. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_decryptor_new(
    tavrin_age_decryptor** decryptor, const tavrin_age_identities* identities, tavrin_read_fn read,
    void* context);
/* Reads up to `capacity` (at least 1) bytes of plaintext, each from a chunk
 * whose tag verified; *length 0 means the end, reached only once the last
 * chunk verified and nothing follows it. A capacity of 0 is BAD_ARGUMENT and
 * leaves the stream as it was. Fails with PAYLOAD_ALTERED (the sentence
 * names the chunk), TRUNCATED, TRAILING_DATA or ARMOR_INVALID; after a
 * failure every read returns STREAM_CLOSED. Plaintext read before a failure
 * came from authentic chunks, but the file as a whole is not: a caller that
 * must not act on part of a file keeps it until the end is reached. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_decryptor_read(tavrin_age_decryptor* decryptor,
                                                                   unsigned char* buffer,
                                                                   size_t capacity, size_t* length);
/* 1 when the input was ASCII-armored, 0 when binary. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_decryptor_armored(
    const tavrin_age_decryptor* decryptor);
TAVRIN_ENGINE_API void tavrin_age_decryptor_free(tavrin_age_decryptor* decryptor);

/* ---- Whole streams and memory ------------------------------------------ */

/* Encrypts everything `read` gives into `write`. An input longer than one
 * batch of chunks (1 MiB) is sealed by several threads: `read` is then called
 * by a thread of the library's, one call at a time and only while this call
 * runs, and `write` on the calling thread. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_encrypt(const tavrin_age_recipients* recipients,
                                                            int flags, tavrin_read_fn read,
                                                            void* read_context,
                                                            tavrin_write_fn write,
                                                            void* write_context);
/* Decrypts everything `read` gives into `write` (push form of decryption).
 * Verified plaintext reaches `write` one chunk at a time, in order, so on a
 * failure `write` has seen the chunks before the bad one. A payload longer
 * than one batch of chunks is opened by several threads: past the header,
 * `read` is then called by a thread of the library's, one call at a time and
 * only while this call runs, and `write` on the calling thread. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_decrypt(const tavrin_age_identities* identities,
                                                            tavrin_read_fn read, void* read_context,
                                                            tavrin_write_fn write,
                                                            void* write_context);
/* Buffer to buffer: tavrin_age_encrypted_size() tells the room an
 * encryption needs, and a decryption never needs more than the input's size.
 * BUFFER_TOO_SMALL (nothing useful in `output`) when it does not fit; on
 * any failure of a decryption `output` is wiped. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_encrypt_memory(
    const tavrin_age_recipients* recipients, int flags, const unsigned char* input,
    size_t input_length, unsigned char* output, size_t capacity, size_t* output_length);
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_decrypt_memory(
    const tavrin_age_identities* identities, const unsigned char* input, size_t input_length,
    unsigned char* output, size_t capacity, size_t* output_length);

/* ---- Random access ----------------------------------------------------- */

typedef struct tavrin_age_seekable tavrin_age_seekable;

/* Opens a binary age file of `source_size` bytes that `read_at` reads: the
 * header as tavrin_age_decryptor_new() does, and the last chunk, which
 * proves the plaintext's size. NOT_SEEKABLE for an armored file. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_seekable_new(
    tavrin_age_seekable** seekable, const tavrin_age_identities* identities,
    tavrin_read_at_fn read_at, void* context, uint64_t source_size);
/* The plaintext's size. */
TAVRIN_ENGINE_API uint64_t tavrin_age_seekable_size(const tavrin_age_seekable* seekable);
/* Reads the plaintext bytes [offset, offset + length) into `buffer`,
 * stopping at the end (*done tells how many). Reads and authenticates only
 * the chunks that hold the range; PAYLOAD_ALTERED names the chunk. The
 * handle stays usable after a failure. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_seekable_read(tavrin_age_seekable* seekable,
                                                                  uint64_t offset,
                                                                  unsigned char* buffer,
                                                                  size_t length, size_t* done);
TAVRIN_ENGINE_API void tavrin_age_seekable_free(tavrin_age_seekable* seekable);

/* ---- Files on any path -------------------------------------------------- */

/* Told the bytes done (plaintext read when encrypting, plaintext written
 * when decrypting) of the total expected, after every batch of chunks. */
typedef void (*tavrin_progress_fn)(void* context, uint64_t done, uint64_t total);

/* The first member of tavrin_file_options: the form of the struct the
 * caller filled in, so that the struct can grow and a program built against
 * older headers keeps working. Versions count up from 0x10000, above every
 * permission mode, since the options of the 1.0 headers began with the mode
 * (0 to 07777) itself: those are still read as they were meant. A version
 * this library does not know (from newer headers) is refused with
 * BAD_ARGUMENT, the sentence naming it. */
#define TAVRIN_FILE_OPTIONS_VERSION 0x10001u

typedef struct tavrin_file_options {
    unsigned version; /* TAVRIN_FILE_OPTIONS_VERSION */
    /* Permission bits of a new target (at most 07777, or BAD_ARGUMENT); 0
     * means 0600, whatever the umask. A target that exists keeps its own
     * bits. */
    unsigned mode;
    tavrin_progress_fn progress; /* may be NULL */
    void* progress_context;
    /* When not NULL: set *cancel to nonzero from any thread to stop; the
     * operation returns TAVRIN_E_CANCELLED within one batch of chunks
     * (1 MiB) and leaves the target as it was. Read atomically. */
    const int* cancel;
} tavrin_file_options;

/* Every option at its default, the version set:
 *   tavrin_file_options options = TAVRIN_FILE_OPTIONS_INIT; */
#define TAVRIN_FILE_OPTIONS_INIT \
    { TAVRIN_FILE_OPTIONS_VERSION, 0, NULL, NULL, NULL }

/* Encrypts the file at source_path into target_path, or decrypts it. The
 * target is replaced only when everything succeeded (a temporary file in its
 * folder, flushed and renamed over it); on any failure, cancel or crash the
 * target is as it was and no plaintext is left behind. A target that is a
 * symbolic link, a folder or a device is refused (TARGET_NOT_WRITABLE), never
 * written through; source and target must be different files (SAME_FILE).
 * A regular source file is read and sealed or opened by several threads;
 * the progress callback is still called on the calling thread.
 * `options` may be NULL. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_encrypt_file(
    const tavrin_age_recipients* recipients, int flags, const char* source_path,
    const char* target_path, const tavrin_file_options* options);
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_decrypt_file(
    const tavrin_age_identities* identities, const char* source_path, const char* target_path,
    const tavrin_file_options* options);
/* The same from any source (a pipe, the caller's function) into a file on
 * any path, with the same guarantees; the progress total is then 0 (not
 * known). Both seal or open on several threads, and `read` is then called
 * by a thread of the library's, one call at a time and only while this call
 * runs. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_encrypt_to_file(
    const tavrin_age_recipients* recipients, int flags, tavrin_read_fn read, void* context,
    const char* target_path, const tavrin_file_options* options);
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_decrypt_to_file(
    const tavrin_age_identities* identities, tavrin_read_fn read, void* context,
    const char* target_path, const tavrin_file_options* options);

/* ---- Inspection ---------------------------------------------------------- */

typedef struct tavrin_age_inspection tavrin_age_inspection;

/* Reads an age file from `read` to its end, with no key, and tells what it
 * shows: binary or armored, the stanzas of its header in order (type,
 * arguments, body size), and the sizes of its parts. Nothing is
 * authenticated: the figures hold for a file that would decrypt. Memory stays
 * at a few buffers whatever the size. Fails with NOT_AGE_FILE,
 * UNSUPPORTED_VERSION, ARMOR_INVALID, TRUNCATED (a payload that cannot be the
 * nonce and chunks of an age file) or the read function's status. Free with
 * tavrin_age_inspection_free() (NULL is accepted). */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_inspect(tavrin_age_inspection** inspection,
                                                            tavrin_read_fn read, void* context);
TAVRIN_ENGINE_API void tavrin_age_inspection_free(tavrin_age_inspection* inspection);
/* 1 when the file was ASCII-armored, 0 when binary. */
TAVRIN_ENGINE_API int tavrin_age_inspection_armored(const tavrin_age_inspection* inspection);
/* How many stanzas the header holds, and stanza `index`'s type ("X25519",
 * "scrypt", ...), `argument`-th argument and body size. The texts are
 * NUL-terminated and live as long as the inspection; NULL (0 for the counts
 * and sizes) for an index out of range. */
/* Each name stays on its TAVRIN_ENGINE_API line, where the export check
 * reads it. */
/* clang-format off */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED size_t tavrin_age_inspection_stanza_count(
    const tavrin_age_inspection* inspection);
TAVRIN_ENGINE_API const char* tavrin_age_inspection_stanza_type(
    const tavrin_age_inspection* inspection, size_t index);
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED size_t tavrin_age_inspection_stanza_argument_count(
    const tavrin_age_inspection* inspection, size_t index);
TAVRIN_ENGINE_API const char* tavrin_age_inspection_stanza_argument(
    const tavrin_age_inspection* inspection, size_t index, size_t argument);
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED size_t tavrin_age_inspection_stanza_body_size(
    const tavrin_age_inspection* inspection, size_t index);
/* clang-format on */

/* The parts of tavrin_age_inspection_size(), in bytes: everything read; the
 * header through its MAC line and the payload (its nonce and sealed chunks),
 * both in binary form; what the armor added (0 when binary); and the
 * plaintext the payload opens to. The encryption's own overhead is PAYLOAD -
 * PLAINTEXT. */
#define TAVRIN_AGE_SIZE_FILE 0
#define TAVRIN_AGE_SIZE_HEADER 1
#define TAVRIN_AGE_SIZE_ARMOR 2
#define TAVRIN_AGE_SIZE_PAYLOAD 3
#define TAVRIN_AGE_SIZE_PLAINTEXT 4
/* 0 for an unknown part. */
TAVRIN_ENGINE_API uint64_t tavrin_age_inspection_size(const tavrin_age_inspection* inspection,
                                                      int part);

/* ---- Memory of the key derivations ------------------------------------- */

/* Every scrypt derivation of the process holds its table (128 * 8 *
 * 2^work_factor bytes: 256 MiB at 18, 4 GiB at 22) against one budget of
 * bytes while it runs: one that does not fit beside the others waits for
 * room, and one larger than the whole budget, or than the machine's memory
 * (its physical memory, or the process's RLIMIT_AS or RLIMIT_DATA where
 * lower), is refused with KDF_OVER_BUDGET before any work, the sentence
 * naming what it needs and what stops it: a passphrase recipient when it is
 * added, a file's scrypt stanza when its header is read.
 *
 * The default, 4 GiB, lets one derivation at every work factor the library
 * accepts (up to 22) run. Setting the budget (at least 64 MiB, or
 * BAD_ARGUMENT) applies at once to every derivation that starts afterwards;
 * the console engine's tavrin_engine_configure() sets the same budget. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_set_kdf_memory_budget(uint64_t bytes);
TAVRIN_ENGINE_API uint64_t tavrin_age_kdf_memory_budget(void);
/* OK when a scrypt derivation at `work_factor` (1 to 22) can run in this
 * process now, so that a program may ask before it prompts for a passphrase;
 * WORK_FACTOR_TOO_HIGH above 22, BAD_ARGUMENT below 1, KDF_OVER_BUDGET as
 * above. */
TAVRIN_ENGINE_API TAVRIN_WARN_UNUSED int tavrin_age_check_work_factor(int work_factor);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_AGE_H */
