// The crypto and Unicode libraries allocate through the zeroing functions
// from the start, as in palisor's main.
#include "host/LibraryMemory.h"

namespace {
[[maybe_unused]] const bool hooked = LibraryMemory::zeroOnFree();
}  // namespace
