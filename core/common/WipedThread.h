#pragma once
// A thread for work that handles secrets: its whole stack, with the thread's
// own records and thread-local storage that live there too, is zeroed and
// given back once the thread has been joined. A std::thread's stack is kept
// by the C library for later threads with whatever the work left in it.
#include <cstddef>
#include <functional>
#include <memory>

class WipedThread {
  public:
    WipedThread() = default;
    // Starts `work`, which must not throw. Throws std::system_error when no
    // thread can be started.
    explicit WipedThread(std::function<void()> work, std::size_t stackSize = 8 << 20);
    WipedThread(WipedThread&& other) noexcept;
    WipedThread& operator=(WipedThread&& other) noexcept;
    WipedThread(const WipedThread&) = delete;
    WipedThread& operator=(const WipedThread&) = delete;
    // Joins a thread still running.
    ~WipedThread();

    bool joinable() const { return started_; }
    // Waits for the work to end, then wipes and frees the stack.
    void join();

  private:
    std::unique_ptr<std::function<void()>> work_;
    void* stack_ = nullptr;
    std::size_t stackSize_ = 0;
    unsigned long thread_ = 0;
    bool started_ = false;
};
