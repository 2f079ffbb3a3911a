#pragma once
// PBKDF2 with HMAC-SHA-256 (RFC 8018) over raw bytes, built for the long
// iteration counts of vault unlocking: the HMAC's inner and outer hash states
// are computed once per password, so every round costs exactly two SHA-256
// block compressions. On x86-64 CPUs with the SHA extensions the compressions
// run on those instructions; elsewhere a portable version runs.
// Thread-safe; no state is kept between calls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pbkdf2 {

// Which compression runs: the fastest the CPU offers, or the portable one.
enum class Kernel { best, portable };

// `length` bytes derived from `password` (used as given: no normalisation)
// and `salt` with `iterations` rounds. Throws std::invalid_argument when
// `iterations` is 0 or `length` exceeds (2^32 - 1) × 32.
std::string deriveSha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                         std::size_t length = 32, Kernel kernel = Kernel::best);

// Whether Kernel::best uses the CPU's SHA instructions on this machine.
bool hasShaExtensions();

// Runs `count` SHA-256 block compressions in a chain, each block holding the
// previous digest as PBKDF2 rounds do, and returns the final digest's first
// word: what bounds a derivation of count / 2 rounds, for the benchmarks.
std::uint32_t chainedCompressions(std::uint64_t count, Kernel kernel = Kernel::best);

}  // namespace Pbkdf2
