// Every block the program gives back through operator delete is zeroed before
// it is freed, so that passwords, keys and decrypted items do not stay in
// freed memory where a later dump or scan of the process would find them.
// Linked into the programs that hold secrets (palisor, psr), not into the
// libraries. operator new is the standard library's, which takes its blocks
// from malloc, so zeroing and handing them to free matches it. The nothrow
// forms of delete forward to the plain ones in the standard library.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "core/common/SecretMemory.h"

#if defined(__SANITIZE_ADDRESS__)

// AddressSanitizer brings its own operator new and delete and checks that
// they pair up (new with delete, new[] with delete[], the sizes); replacing
// delete here would pass its blocks to free and hide those checks. Its own
// allocator fills every freed block with zeros instead, up to the largest
// size its setting takes (an int: a larger number wraps to -1, which turns
// the fill off); settings given in ASAN_OPTIONS still win.
extern "C" const char* __asan_default_options() {
    return "max_free_fill_size=2147483647:free_fill_byte=0";
}

#else

namespace {

void zeroAndFree(void* block) noexcept {
    SecretMemory::release(block);
}

// Lets code that wipes a buffer just before freeing it skip that wipe.
[[maybe_unused]] const bool noted = (SecretMemory::noteFreesAreZeroed(), true);

}  // namespace

void operator delete(void* block) noexcept {
    zeroAndFree(block);
}
void operator delete[](void* block) noexcept {
    zeroAndFree(block);
}
void operator delete(void* block, std::size_t) noexcept {
    zeroAndFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    zeroAndFree(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    zeroAndFree(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    zeroAndFree(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    zeroAndFree(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    zeroAndFree(block);
}

#endif
