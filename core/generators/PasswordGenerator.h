#pragma once
// New secrets: random character passwords, passphrases of list words, PINs.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/generators/GeneratorOptions.h"
#include "core/generators/SystemRNG.h"
#include "core/generators/WordList.h"

namespace PasswordGenerator {
// The character sets, in pick order. Look-alikes (l, I, O, 0, 1) are left out.
inline constexpr std::string_view lower = "abcdefghijkmnopqrstuvwxyz";
inline constexpr std::string_view upper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::string_view digitChars = "23456789";
inline constexpr std::string_view symbolChars = "!@#$%^&*()-_=+[]{};:,.?";

// A new secret for the options; out-of-range numbers are clamped. Never
// fails. The first form draws from SystemRNG.
std::string generate(const GeneratorOptions& options);
std::string generate(const GeneratorOptions& options, RandomSource& rng);

// An unbiased choice in 0..<n (n >= 1) by Lemire's multiply-and-reject
// method; draws again while a draw falls in the biased zone.
std::uint64_t uniform(std::uint64_t n, RandomSource& rng);
}  // namespace PasswordGenerator
