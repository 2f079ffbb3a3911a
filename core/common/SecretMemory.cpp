#include "core/common/SecretMemory.h"

#include <alloca.h>
#include <malloc.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace SecretMemory {

namespace {

std::once_flag savedOnce;
rlimit savedCoreLimit{};
bool haveSavedCoreLimit = false;
std::atomic<bool> hardened{false};
std::atomic<bool> freesZeroed{false};

void saveCoreLimit() {
    std::call_once(savedOnce,
                   [] { haveSavedCoreLimit = ::getrlimit(RLIMIT_CORE, &savedCoreLimit) == 0; });
}

void setNoCoreDumps() {
    // Only the soft limit: a child started later is given the user's limit
    // back (restoreCoreLimit), which a lowered hard limit would forbid.
    rlimit none{0, haveSavedCoreLimit ? savedCoreLimit.rlim_max : 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace

void hardenProcess() {
    saveCoreLimit();
    setNoCoreDumps();
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    hardened = true;
}

void restoreCoreLimit() {
    if (hardened && haveSavedCoreLimit) ::setrlimit(RLIMIT_CORE, &savedCoreLimit);
}

void wipe(void* data, std::size_t size) {
    if (data && size) ::explicit_bzero(data, size);
}

void wipe(std::string& text) {
    // data() has capacity() + 1 bytes: the characters and the terminator.
    wipe(text.data(), text.capacity() + 1);
    text.clear();
}

void noteFreesAreZeroed() {
    freesZeroed = true;
}

bool freesAreZeroed() {
    return freesZeroed;
}

[[gnu::noinline]] void scrubStack(std::size_t bytes) {
    void* area = alloca(bytes);
    ::explicit_bzero(area, bytes);
    // Keeps the area, and so the zeroing, from being optimised away.
    asm volatile("" : : "r"(area) : "memory");
}

void* allocate(std::size_t size) {
    return std::malloc(size);
}

void* reallocate(void* block, std::size_t size) {
    if (!block) return std::malloc(size);
    if (size == 0) {
        release(block);
        return nullptr;
    }
    void* moved = std::malloc(size);
    if (!moved) return nullptr;
    std::size_t old = ::malloc_usable_size(block);
    ::memcpy(moved, block, old < size ? old : size);
    release(block);
    return moved;
}

void release(void* block) {
    if (!block) return;
    wipe(block, ::malloc_usable_size(block));
    std::free(block);
}

}  // namespace SecretMemory
