// One age file operation: the side's key text as the scrypt passphrase,
// source -> target through the common file frame.
#pragma once

#include <tavrin/engine_status.h>
#include "age/age_core.h"
#include "component/engine_config.h"
#include "component/key_store.h"
#include "component/path_arguments.h"

namespace tavrin {

struct AgeFileJob {
    KeySide side = KeySide::Text;
    bool encrypt = true;
    bool armored = false;  // encrypting only; decrypting detects armor itself
};

// What the age layer reports (its status is also RunAgeFile's).
using AgeFileOutcome = age::StreamResult;

EngineStatus RunAgeFile(const EngineConfig& config, KeyStore& keys, const AgeFileJob& job,
                        const PathArgument& source, const PathArgument& target,
                        AgeFileOutcome& outcome);

}  // namespace tavrin
