#pragma once
// The operating system's cryptographically secure random source. There is no
// weaker fallback: if the source fails the process stops with a message.
#include <cstddef>
#include <cstdint>
#include <string>

namespace SecureRandom {
void fill(void* buffer, std::size_t count);
std::string bytes(std::size_t count);
std::uint64_t next64();
}  // namespace SecureRandom
