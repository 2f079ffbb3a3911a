#pragma once
// Keeping secrets out of places they would outlive their use: core dumps,
// other processes of the same user, and memory that is freed or no longer
// looked at. Every function is thread-safe.
#include <cstddef>
#include <string>

namespace SecretMemory {

// Turns core dumps off (RLIMIT_CORE 0) and makes the process non-dumpable,
// which also keeps other processes of the same user from attaching to it or
// reading its memory. Called first thing by the programs that hold secrets.
void hardenProcess();
// In a child between fork and exec, whose program should not inherit our
// limit: gives the core-dump limit the process started with back. Does
// nothing unless hardenProcess() ran; async-signal-safe.
void restoreCoreLimit();

// Zeroes `size` bytes at `data`; the compiler cannot drop it as a dead store.
void wipe(void* data, std::size_t size);
// Zeroes the whole buffer of `text`, including bytes past its size that
// earlier or moved-away contents left (also in the small inline buffer),
// and empties it.
void wipe(std::string& text);

// Whether this program's operator delete zeroes every block it frees, so
// that wiping a heap buffer just before freeing it would zero it twice.
// noteFreesAreZeroed() is called once, before main, by that operator's code.
bool freesAreZeroed();
void noteFreesAreZeroed();

// Zeroes `bytes` of the calling thread's stack below the caller's frame,
// where the frames of functions that have returned may still hold secrets.
// Called after secrets were handled in deeper calls, and before a thread ends
// (the C library keeps stacks of ended threads for reuse).
void scrubStack(std::size_t bytes = 256 * 1024);

// malloc, realloc and free whose freed blocks are zeroed first (realloc
// always moves), for libraries that take their own allocation functions.
void* allocate(std::size_t size);
void* reallocate(void* block, std::size_t size);
void release(void* block);

}  // namespace SecretMemory
