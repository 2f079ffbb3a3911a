#pragma once
// The crypto, Unicode and HTTP transfer libraries allocate through functions
// of our own that zero every block before it is freed or moved, as operator
// delete does for our own code: key schedules, HMAC states and normalised
// passwords pass through their memory (the transfer library sees only hash
// prefixes of the breach check, and is zeroed alike so that no library is
// left out).
namespace LibraryMemory {
// Must run before any of them allocates anything, first thing in main.
// Returns whether every library took the functions.
bool zeroOnFree();
}  // namespace LibraryMemory
