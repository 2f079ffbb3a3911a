#pragma once
// New secrets: random character passwords, passphrases of list words, PINs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/generators/GeneratorOptions.h"

// A source of uniformly distributed 64-bit words. Tests substitute a scripted
// one; everything else uses SystemRNG.
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual std::uint64_t next() = 0;
};

// 8 fresh bytes from the operating system's secure source per draw, nothing
// buffered. If the source fails the process stops (no weaker fallback).
class SystemRNG final : public RandomSource {
  public:
    std::uint64_t next() override;
};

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

namespace WordList {
// The passphrase vocabulary: 808 distinct lower-case words of 4 to 6 letters
// in alphabetical order, built once on first use.
const std::vector<std::string_view>& words();
}  // namespace WordList
