#pragma once
// Key material in memory of its own: pages that are locked in RAM (never
// written to swap) and left out of core dumps where the system allows, and
// zeroed before they are given back. Locking may fail under a small
// RLIMIT_MEMLOCK; the bytes are kept and zeroed all the same.
#include <cstddef>
#include <string_view>

class LockedBytes {
  public:
    LockedBytes() = default;
    // A copy of `bytes`. Throws std::bad_alloc when no pages can be had.
    explicit LockedBytes(std::string_view bytes);
    LockedBytes(LockedBytes&& other) noexcept;
    LockedBytes& operator=(LockedBytes&& other) noexcept;
    LockedBytes(const LockedBytes&) = delete;
    LockedBytes& operator=(const LockedBytes&) = delete;
    ~LockedBytes();

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    // Whether the pages are locked in RAM.
    bool locked() const { return locked_; }

  private:
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    bool locked_ = false;
};
