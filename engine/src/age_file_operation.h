// One age file operation: the side's key text as the scrypt passphrase,
// source -> target through the common file frame.
#pragma once

#include <cstdint>

#include "engine_config.h"
#include "engine_status.h"
#include "key_store.h"
#include "path_arguments.h"

namespace tavrin {

struct AgeFileJob {
    KeySide side = KeySide::Text;
    bool encrypt = true;
    bool armored = false;  // encrypting only; decrypting detects armor itself
};

struct AgeFileOutcome {
    std::uint64_t plaintextBytes = 0;
    std::uint64_t fileBytes = 0;  // size of the age file, read or written
    bool armored = false;
};

EngineStatus RunAgeFile(const EngineConfig& config, KeyStore& keys, const AgeFileJob& job,
                        const PathArgument& source, const PathArgument& target,
                        AgeFileOutcome& outcome);

}  // namespace tavrin
