// Keeps the process's memory, and with it key material, out of core dumps and
// away from other processes of the same user.
#pragma once

namespace tavrin {

// Sets the core-file limit to 0 and clears the dumpable flag. Best effort:
// returns false when either step was refused.
bool DisableCoreDumps();

}  // namespace tavrin
