/* A program built when the age functions lived in libtavrin-engine.so.1: it
 * needs that library alone and asks for tavrin_age_*@TAVRIN_1.0 from it. Run
 * against the libraries of today, it must get the age functions from
 * libtavrin-age.so.1 and the engine's from libtavrin-engine.so.1: an X25519
 * round trip in memory, a status name, an engine handle counted.
 * Exits 0 only when all of it works. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <tavrin/age.h>
#include <tavrin/engine.h>
#include <tavrin/status.h>

/* Declared by the 1.0 headers; no longer by today's. */
int tavrin_engine_live_instances(void);

static int failed(const char* step, int status) {
    char sentence[256];
    (void)tavrin_last_error(sentence, sizeof sentence);
    fprintf(stderr, "%s: status %d (%s) %s\n", step, status, tavrin_status_name(status), sentence);
    return 1;
}

/* Where a reference to `symbol` at version TAVRIN_1.0 resolves. */
static const char* DefiningFile(const char* symbol) {
    Dl_info info;
    void* address = dlvsym(RTLD_DEFAULT, symbol, "TAVRIN_1.0");
    if (address == NULL || dladdr(address, &info) == 0 || info.dli_fname == NULL) return "nowhere";
    const char* slash = strrchr(info.dli_fname, '/');
    return slash != NULL ? slash + 1 : info.dli_fname;
}

static int RoundTrip(void) {
    static const unsigned char plain[] = "written before the age library stood alone";
    unsigned char sealed[1024], opened[sizeof plain];
    size_t sealedLength = 0, openedLength = 0;
    tavrin_age_identities* identities = NULL;
    tavrin_age_recipients* recipients = NULL;
    int status = tavrin_age_identities_new(&identities);
    if (status == TAVRIN_OK) status = tavrin_age_identities_generate(identities, "X25519");
    if (status == TAVRIN_OK) status = tavrin_age_recipients_new(&recipients);
    if (status == TAVRIN_OK) status = tavrin_age_recipients_add_identities(recipients, identities);
    if (status == TAVRIN_OK) {
        status = tavrin_age_encrypt_memory(recipients, TAVRIN_AGE_BINARY, plain, sizeof plain,
                                           sealed, sizeof sealed, &sealedLength);
    }
    if (status == TAVRIN_OK) {
        status = tavrin_age_decrypt_memory(identities, sealed, sealedLength, opened, sizeof opened,
                                           &openedLength);
    }
    tavrin_age_recipients_free(recipients);
    tavrin_age_identities_free(identities);
    if (status != TAVRIN_OK) return failed("age round trip", status);
    if (openedLength != sizeof plain || memcmp(opened, plain, sizeof plain) != 0) {
        fprintf(stderr, "age round trip: the text came back changed\n");
        return 1;
    }
    printf("age round trip: %zu bytes sealed into %zu and opened\n", sizeof plain, sealedLength);
    return 0;
}

int main(void) {
    int failures = RoundTrip();

    const char* name = tavrin_status_name(TAVRIN_E_PAYLOAD_ALTERED);
    printf("status -34: %s\n", name);
    if (strcmp(name, "payload tampered") != 0) failures++;

    tavrin_engine* engine = NULL;
    const int status = tavrin_engine_new(&engine);
    if (status != TAVRIN_OK) failures += failed("engine handle", status);
    const int live = tavrin_engine_live_instances();
    printf("live engine handles: %d\n", live);
    if (live != 1) failures++;
    tavrin_engine_free(engine);

    const char* ageFile = DefiningFile("tavrin_age_decrypt_memory");
    const char* engineFile = DefiningFile("tavrin_engine_new");
    printf("tavrin_age_decrypt_memory@TAVRIN_1.0 from %s, tavrin_engine_new@TAVRIN_1.0 from %s\n",
           ageFile, engineFile);
    if (strcmp(ageFile, "libtavrin-age.so.1") != 0) failures++;
    if (strcmp(engineFile, "libtavrin-engine.so.1") != 0) failures++;
    return failures == 0 ? 0 : 1;
}
