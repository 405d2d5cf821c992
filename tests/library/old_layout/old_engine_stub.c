/* libtavrin-engine.so.1 as it was before the age library had one of its own:
 * the age functions defined in the engine, under the same version node. The
 * old-layout program is linked against this; every function fails, so the
 * program succeeds only where the real libraries answer its calls. */
#include <tavrin/age.h>
#include <tavrin/engine.h>
#include <tavrin/status.h>

int tavrin_age_identities_new(tavrin_age_identities** identities) {
    (void)identities;
    return TAVRIN_E_INTERNAL;
}
void tavrin_age_identities_free(tavrin_age_identities* identities) {
    (void)identities;
}
int tavrin_age_identities_generate(tavrin_age_identities* identities, const char* type) {
    (void)identities, (void)type;
    return TAVRIN_E_INTERNAL;
}
int tavrin_age_recipients_new(tavrin_age_recipients** recipients) {
    (void)recipients;
    return TAVRIN_E_INTERNAL;
}
void tavrin_age_recipients_free(tavrin_age_recipients* recipients) {
    (void)recipients;
}
int tavrin_age_recipients_add_identities(tavrin_age_recipients* recipients,
                                         const tavrin_age_identities* identities) {
    (void)recipients, (void)identities;
    return TAVRIN_E_INTERNAL;
}
int tavrin_age_encrypt_memory(const tavrin_age_recipients* recipients, int flags,
                              const unsigned char* input, size_t input_length,
                              unsigned char* output, size_t capacity, size_t* output_length) {
    (void)recipients, (void)flags, (void)input, (void)input_length, (void)output, (void)capacity,
        (void)output_length;
    return TAVRIN_E_INTERNAL;
}
int tavrin_age_decrypt_memory(const tavrin_age_identities* identities, const unsigned char* input,
                              size_t input_length, unsigned char* output, size_t capacity,
                              size_t* output_length) {
    (void)identities, (void)input, (void)input_length, (void)output, (void)capacity,
        (void)output_length;
    return TAVRIN_E_INTERNAL;
}
const char* tavrin_status_name(int status) {
    (void)status;
    return "stub";
}
size_t tavrin_last_error(char* buffer, size_t capacity) {
    (void)buffer, (void)capacity;
    return 0;
}
int tavrin_engine_new(tavrin_engine** engine) {
    (void)engine;
    return TAVRIN_E_INTERNAL;
}
void tavrin_engine_free(tavrin_engine* engine) {
    (void)engine;
}
int tavrin_engine_live_instances(void);
int tavrin_engine_live_instances(void) {
    return -1;
}
