/* The statuses of the console's engine (<tavrin/engine.h>,
 * <tavrin/encryption_engine.h>) beside the age library's
 * (<tavrin/age_status.h>, which this includes): keying with 8 (text) or 9
 * (binary) digit keys, the in-memory tokens and the drive C: folder. Its
 * EncryptionEngine operations return these and the age library's up to -38.
 * tavrin_status_name() names them all; the values never change meaning.
 */
#ifndef TAVRIN_STATUS_H
#define TAVRIN_STATUS_H

#include <tavrin/age_status.h>

#ifdef __cplusplus
extern "C" {
#endif

enum tavrin_engine_status {
    TAVRIN_E_NOT_KEYED = -3,          /* the console side this operation needs was never keyed */
    TAVRIN_E_SHUT_DOWN = -4,          /* the console engine was shut down */
    TAVRIN_E_BAD_KEY = -5,            /* a console key is not 8 (text) or 9 (binary) ASCII digits */
    TAVRIN_E_SETTINGS_REFUSED = -8,   /* an engine setting out of range; nothing changed */
    TAVRIN_E_BAD_TOKEN = -10,         /* text outside the token alphabet or wrong version prefix */
    TAVRIN_E_TOKEN_TRUNCATED = -11,   /* token too short to hold salt, nonce and tag */
    TAVRIN_E_TOKEN_AUTH_FAILED = -12, /* wrong key or token altered */
    TAVRIN_E_DRIVE_C_NOT_CONFIGURED = -25, /* the console engine has no drive C: folder */
    TAVRIN_E_DRIVE_C_UNAVAILABLE = -26,    /* the drive C: folder could not be opened */
};

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_STATUS_H */
