#include "host/LibraryMemory.h"

#include <openssl/crypto.h>
#include <unicode/uclean.h>

#include "core/common/SecretMemory.h"

namespace LibraryMemory {

namespace {

void* cryptoMalloc(std::size_t size, const char*, int) {
    return SecretMemory::allocate(size);
}
void* cryptoRealloc(void* block, std::size_t size, const char*, int) {
    return SecretMemory::reallocate(block, size);
}
void cryptoFree(void* block, const char*, int) {
    SecretMemory::release(block);
}

void* U_CALLCONV unicodeAlloc(const void*, size_t size) {
    return SecretMemory::allocate(size);
}
void* U_CALLCONV unicodeRealloc(const void*, void* block, size_t size) {
    return SecretMemory::reallocate(block, size);
}
void U_CALLCONV unicodeFree(const void*, void* block) {
    SecretMemory::release(block);
}

}  // namespace

bool zeroOnFree() {
    bool crypto = CRYPTO_set_mem_functions(cryptoMalloc, cryptoRealloc, cryptoFree) == 1;
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, unicodeAlloc, unicodeRealloc, unicodeFree, &status);
    return crypto && U_SUCCESS(status);
}

}  // namespace LibraryMemory
