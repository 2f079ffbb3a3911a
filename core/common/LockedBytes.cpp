/*
 * Copies bytes into anonymous pages owned by this object alone and tries to lock them. release
 * zeroes, unlocks and unmaps those pages. Moving hands the pages over and leaves the source empty,
 * so one object releases them.
 */
#include "core/common/LockedBytes.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <utility>

LockedBytes::LockedBytes(std::string_view bytes) : size_(bytes.size()) {
    if (bytes.empty()) return;
    std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes map 8192.
    mapped_ = (bytes.size() + page - 1) / page * page;
    void* pages =
        ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        mapped_ = size_ = 0;
        throw std::bad_alloc();
    }
    data_ = static_cast<char*>(pages);
    // A failed mlock is only recorded in locked_. The copy goes ahead unlocked.
    locked_ = ::mlock(data_, mapped_) == 0;
    ::madvise(data_, mapped_, MADV_DONTDUMP);
    ::memcpy(data_, bytes.data(), size_);
}

LockedBytes::LockedBytes(LockedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      locked_(std::exchange(other.locked_, false)) {}

LockedBytes& LockedBytes::operator=(LockedBytes&& other) noexcept {
    // Without this check, a self-move would release the very pages it is about to take.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

LockedBytes::~LockedBytes() {
    release();
}

void LockedBytes::release() noexcept {
    // Empty and moved-from objects own no pages.
    if (!data_) return;
    ::explicit_bzero(data_, mapped_);
    if (locked_) ::munlock(data_, mapped_);
    ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = mapped_ = 0;
    locked_ = false;
}
