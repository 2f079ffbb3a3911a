/*
 * Implements SystemRNG by returning each SecureRandom::next64 draw directly.
 */
#include "core/generators/SystemRNG.h"

#include "core/common/SecureRandom.h"

std::uint64_t SystemRNG::next() {
    return SecureRandom::next64();
}
