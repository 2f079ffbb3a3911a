/*
 * Routes the allocations of OpenSSL, ICU and libcurl through SecretMemory by handing each library
 * adapter functions, and zeroOnFree installs them in all three. Most adapters only drop the file,
 * line or context arguments the library passes. The two libcurl ones build strdup and calloc from
 * SecretMemory::allocate.
 */
#include "host/LibraryMemory.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <unicode/uclean.h>

#include <cstring>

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

char* transferStrdup(const char* text) {
    std::size_t size = std::strlen(text) + 1;
    void* copy = SecretMemory::allocate(size);
    if (copy) std::memcpy(copy, text, size);
    return static_cast<char*>(copy);
}
// A count times size that overflows size_t gives nullptr, as a failed calloc does, instead of a
// short block; the memset gives the zeroed block calloc promises.
void* transferCalloc(std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
    void* block = SecretMemory::allocate(bytes);
    if (block) std::memset(block, 0, bytes);
    return block;
}

}  // namespace

bool zeroOnFree() {
    // OpenSSL accepts new memory functions only before it has allocated anything, hence the call
    // comes first.
    bool crypto = CRYPTO_set_mem_functions(cryptoMalloc, cryptoRealloc, cryptoFree) == 1;
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, unicodeAlloc, unicodeRealloc, unicodeFree, &status);
    // Also sets the transfer library up, once for the process, after the
    // crypto library's functions are in place (it sets that library up too).
    bool transfer =
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, SecretMemory::allocate, SecretMemory::release,
                             SecretMemory::reallocate, transferStrdup, transferCalloc) == CURLE_OK;
    return crypto && U_SUCCESS(status) && transfer;
}

}  // namespace LibraryMemory
