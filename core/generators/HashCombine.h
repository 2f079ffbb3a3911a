#pragma once
// Folding field hashes into one, for the generators' value records.
#include <cstddef>
#include <functional>

namespace HashCombine {
template <typename T>
void add(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
}  // namespace HashCombine
