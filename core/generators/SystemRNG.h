#pragma once
// The random source of the generators.
#include <cstdint>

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
