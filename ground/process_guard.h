// What a process that handles keys and plaintext sets up first: its memory
// kept out of core dumps, and the three standard descriptors open, so that a
// file it opens never takes the number of a closed standard output or error
// (where a message would then be written into the file).
#pragma once

namespace tavrin {

// Keeps the process's memory, and with it key material, out of core dumps and
// away from other processes of the same user: sets the core-file limit to 0
// and clears the dumpable flag. Best effort: returns false when either step
// was refused.
bool DisableCoreDumps();

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (input
// for 0, output for 1 and 2). false when one could not be opened: the caller
// should then stop before it opens any file.
bool OpenClosedStandardDescriptors();

}  // namespace tavrin
