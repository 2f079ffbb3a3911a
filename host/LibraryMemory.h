#pragma once
// The crypto and Unicode libraries allocate through functions of our own that
// zero every block before it is freed or moved, as operator delete does for
// our own code: key schedules, HMAC states and normalised passwords pass
// through their memory.
namespace LibraryMemory {
// Must run before either library allocates anything, first thing in main.
// Returns whether both took the functions.
bool zeroOnFree();
}  // namespace LibraryMemory
