// What the key handles of <tavrin/age.h> hold, and the glue every age entry
// point shares: the keys as the age layer's wrap and unwrap functions, and the
// sentence a failure leaves.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <tavrin/age.h>
#include "age/streaming.h"
#include "age_api/age_keys.h"

struct tavrin_age_recipients {
    tavrin::AgeRecipients keys;
};
struct tavrin_age_identities {
    tavrin::AgeIdentities keys;
};

namespace tavrin {

age::FileKeyUnwrapper UnwrapFor(const AgeIdentities& identities);

// The caller's passphrase function as the age layer asks it; empty for NULL.
age::PassphraseReader PassphraseReaderOf(tavrin_passphrase_fn reader, void* context);

// Leaves "OPERATION: WHY" (or the status's name) as the thread's sentence,
// unless the caller's own function already left one; returns the status.
EngineStatus Explain(EngineStatus status, const char* operation, const std::string& why);

// OK when a new file can be made for these recipients with these flags;
// otherwise the status, and a sentence that starts with `operation`: no
// recipient, unknown flags, or a header over the size limit, named.
EngineStatus CheckNewFile(const AgeRecipients& recipients, int flags, const char* operation);

}  // namespace tavrin
