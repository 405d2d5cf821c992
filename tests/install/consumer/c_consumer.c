/* A C program (compiled as C) that uses the installed engine library through
 * its C interface alone: checks the version, keys the text side, runs the
 * in-memory round trip on one handle, and an age file through the streaming
 * interface (pushed into memory, pulled back out). Exits 0 only when both
 * give back the original text. */
#include <tavrin/age.h>
#include <tavrin/engine.h>
#include <tavrin/engine_version.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Library statuses pass through report, which prints them and turns them into a truth value, so
   each chain of && stops at its first failure. The text half keeps one struct reply that call
   sends in and replaces with what store copied out. The age half shares one struct memory: append
   fills it and take drains it, so the encryptor has to finish before the decryptor starts reading. */
enum { kMaxText = 512 };

/* The argument as an operation left it. */
struct reply {
    uint16_t text[kMaxText];
    size_t length;
    int overflow;
};

/* Length counts 16-bit units, not bytes. 512 units fit; 513 set the overflow flag and leave an
   empty reply, never a cut one. */
static void store(void* context, const uint16_t* text, size_t length) {
    struct reply* reply = context;
    reply->overflow = length > kMaxText;
    reply->length = reply->overflow ? 0 : length;
    if (!reply->overflow) memcpy(reply->text, text, length * sizeof *text);
}

/* Writes no terminator and checks no bound, so the caller provides the room. The cast stops a
   signed char from sign-extending: byte 0xE9 gives 0x00E9, not 0xFFE9. */
static size_t widen(const char* ascii, uint16_t* out) {
    size_t n = strlen(ascii);
    for (size_t i = 0; i < n; ++i) out[i] = (unsigned char)ascii[i];
    return n;
}

static int report(const char* what, int status) {
    printf("%-12s %4d %s\n", what, status, tavrin_status_name(status));
    return status >= 0;
}

/* One operation on `arg`, which then holds the reply. */
static int call(tavrin_engine* engine, int op, const char* what, struct reply* arg) {
    /* A separate reply keeps the input intact while the operation runs. It starts empty, so an
       operation that never calls store leaves arg with length 0. */
    struct reply out = {{0}, 0, 0};
    int status = tavrin_engine_call(engine, op, arg->text, arg->length, store, &out);
    /* An overflow outranks the operation's own status, and arg keeps its old text. */
    if (out.overflow) return report(what, TAVRIN_E_BUFFER_TOO_SMALL);
    *arg = out;
    return report(what, status);
}

/* Memory as the age streams' sink and source. */
struct memory {
    unsigned char bytes[4096];
    size_t length;
    /* Next byte to hand out; read never passes length. */
    size_t read;
};

static int append(void* context, const unsigned char* data, size_t length) {
    struct memory* m = context;
    /* Subtracting from the capacity cannot wrap, as a sum could. With 4000 bytes held, 96 more fit
       and 97 are refused whole. */
    if (length > sizeof m->bytes - m->length) return TAVRIN_E_BUFFER_TOO_SMALL;
    memcpy(m->bytes + m->length, data, length);
    m->length += length;
    return 0;
}

/* With 100 bytes stored and a capacity of 64, successive calls give 64, 36 and then 0 bytes; the
   end shows as a zero length with status 0. */
static int take(void* context, unsigned char* buffer, size_t capacity, size_t* length) {
    struct memory* m = context;
    *length = m->length - m->read < capacity ? m->length - m->read : capacity;
    memcpy(buffer, m->bytes + m->read, *length);
    m->read += *length;
    return 0;
}

static int age_round_trip(void) {
    static const char plain[] = "age from C";
    /* Static storage starts zeroed, which both positions rely on. */
    static struct memory file;
    tavrin_age_recipients* to = NULL;
    tavrin_age_identities* ids = NULL;
    tavrin_age_encryptor* enc = NULL;
    tavrin_age_decryptor* dec = NULL;
    unsigned char back[64];
    size_t n = 0;
    int ok = report("age new", tavrin_age_recipients_new(&to)) &&
             report("age pass", tavrin_age_recipients_add_passphrase(to, "c pass", 6, 10)) &&
             report("age encrypt", tavrin_age_encryptor_new(&enc, to, TAVRIN_AGE_BINARY, append,
                                                            &file)) &&
             report("age write", tavrin_age_encryptor_write(enc, (const unsigned char*)plain,
                                                            sizeof plain - 1)) &&
             report("age finish", tavrin_age_encryptor_finish(enc)) &&
             report("age ids", tavrin_age_identities_new(&ids)) &&
             report("age id pass", tavrin_age_identities_add_passphrase(ids, "c pass", 6)) &&
             report("age decrypt", tavrin_age_decryptor_new(&dec, ids, take, &file)) &&
             report("age read", tavrin_age_decryptor_read(dec, back, sizeof back, &n));
    /* The length is compared first, so memcmp sees only bytes that were read. The 10 characters
       count without their terminator. */
    ok = ok && n == sizeof plain - 1 && memcmp(back, plain, n) == 0;
    printf("age round trip: %s\n", ok ? "same text" : "FAILED");
    /* Failed runs come here too, with handles not yet created still NULL. The order is the reverse
       of creation. */
    tavrin_age_decryptor_free(dec);
    tavrin_age_identities_free(ids);
    tavrin_age_encryptor_free(enc);
    tavrin_age_recipients_free(to);
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DRIVE_C_DIRECTORY\n", argv[0]);
        return 2;
    }
    printf("headers %s, library %s\n", TAVRIN_ENGINE_VERSION_STRING, tavrin_version_string());
    /* Headers 1.2 accept libraries 1.2 and 1.3 but refuse 1.1 and 2.0. */
    if (tavrin_version_major() != TAVRIN_ENGINE_VERSION_MAJOR ||
        tavrin_version_minor() < TAVRIN_ENGINE_VERSION_MINOR) {
        fprintf(stderr, "the library is older than the headers\n");
        return 1;
    }
    if (!report("configure", tavrin_engine_configure(argv[1], 10, 22, (uint64_t)1 << 30))) return 1;

    tavrin_engine* engine = NULL;
    if (!report("new", tavrin_engine_new(&engine))) return 1;
    const char* plain = "This is a test for all to see and hear.";
    struct reply arg = {{0}, 0, 0};
    arg.length = widen("20480731", arg.text);
    /* TextInit must also leave an empty reply, or the whole text check fails. */
    int ok = call(engine, TAVRIN_OP_TEXT_INIT, "TextInit", &arg) && arg.length == 0;
    /* The call above replaced arg, so the plaintext is loaded anew. */
    arg.length = widen(plain, arg.text);
    ok = ok && call(engine, TAVRIN_OP_ENCRYPT_TEXT, "EncryptText", &arg);
    ok = ok && call(engine, TAVRIN_OP_DECRYPT_TEXT, "DecryptText", &arg);
    uint16_t expected[kMaxText];
    const size_t n = widen(plain, expected);
    ok = ok && arg.length == n && memcmp(arg.text, expected, n * sizeof *expected) == 0;
    printf("text round trip: %s\n", ok ? "same text" : "FAILED");
    tavrin_engine_free(engine);
    /* The age half stands on the left of && so that it runs even after the text half failed. */
    ok = age_round_trip() && ok;
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
