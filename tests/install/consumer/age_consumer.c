/* A C program on the installed age library alone (<tavrin/age.h>, linked
 * against libtavrin-age): an X25519 identity made, a text sealed to its
 * recipient in memory, armored, and opened again. Prints each status and
 * exits 0 only when the text comes back unchanged. */
#include <stdio.h>
#include <string.h>

#include <tavrin/age.h>
#include <tavrin/engine_version.h>

static int report(const char* step, int status) {
    printf("%-10s %4d %s\n", step, status, tavrin_status_name(status));
    return status == TAVRIN_OK;
}

int main(void) {
    static const unsigned char plain[] = "the age library on its own";
    unsigned char sealed[2048], opened[sizeof plain];
    size_t sealedLength = 0, openedLength = 0;
    tavrin_age_identities* identities = NULL;
    tavrin_age_recipients* recipients = NULL;
    int ok = report("identity", tavrin_age_identities_new(&identities)) &&
             report("generate", tavrin_age_identities_generate(identities, "X25519")) &&
             report("recipient", tavrin_age_recipients_new(&recipients)) &&
             report("add", tavrin_age_recipients_add_identities(recipients, identities)) &&
             report("encrypt",
                    tavrin_age_encrypt_memory(recipients, TAVRIN_AGE_ARMOR, plain, sizeof plain,
                                              sealed, sizeof sealed, &sealedLength)) &&
             report("decrypt", tavrin_age_decrypt_memory(identities, sealed, sealedLength, opened,
                                                         sizeof opened, &openedLength));
    tavrin_age_recipients_free(recipients);
    tavrin_age_identities_free(identities);
    ok = ok && openedLength == sizeof plain && memcmp(opened, plain, sizeof plain) == 0;
    printf("age library %s: %s\n", tavrin_version_string(), ok ? "round trip" : "FAILED");
    return ok ? 0 : 1;
}
