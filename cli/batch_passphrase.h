// "-j batchpass": a passphrase for scripts, taken from the environment as
// age's batchpass plugin takes it, with no terminal and no external program.
//
//   AGE_PASSPHRASE                   the passphrase itself, or
//   AGE_PASSPHRASE_FD                a descriptor to read it from (at most
//                                    1 MiB, trailing line ends dropped);
//                                    exactly one of the two must be set
//   AGE_PASSPHRASE_WORK_FACTOR       scrypt work factor of a new file
//   AGE_PASSPHRASE_MAX_WORK_FACTOR   highest work factor a decryption runs
//
// Work factors are read as age reads them (1 to 30); a new file is then
// written only at the factors this library writes (10 to 22), and a
// decryption never runs more than 22.
#pragma once

#include <string>

#include "cli/cli_files.h"
#include "cli/passphrase_prompt.h"

namespace tavrin::cli {

inline constexpr std::string_view kBatchPassphrasePlugin = "batchpass";

struct BatchPassphrase {
    SecretText passphrase;
    int workFactor = 0;     // for a new file; 0: the default
    int maxWorkFactor = 0;  // for a decryption; 0: the default
};

// false with `failure` saying which variable is wrong and how. The value of
// AGE_PASSPHRASE is wiped from the environment once copied.
bool ReadBatchPassphrase(BatchPassphrase& out, PromptFailure& failure);

}  // namespace tavrin::cli
