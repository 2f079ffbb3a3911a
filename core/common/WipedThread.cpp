/*
 * Runs work on a thread whose stack is mapped here and handed to pthreads, then, in join, waits
 * for the thread, zeroes the stack with explicit_bzero, unmaps it and drops the work. Moves hand
 * over the stack, handle and started flag and leave the source unstarted, so only one object ever
 * joins and wipes a given thread.
 */
#include "core/common/WipedThread.h"

#include <pthread.h>
#include <string.h>
#include <sys/mman.h>

#include <system_error>
#include <utility>

namespace {

void* runWork(void* work) {
    (*static_cast<std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

WipedThread::WipedThread(std::function<void()> work, std::size_t stackSize)
    : work_(std::make_unique<std::function<void()>>(std::move(work))), stackSize_(stackSize) {
    stack_ = ::mmap(nullptr, stackSize_, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack_ == MAP_FAILED) {
        stack_ = nullptr;
        throw std::system_error(errno, std::generic_category(), "mmap");
    }
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    // A stack given to a thread stays ours: the C library never keeps it.
    int error = ::pthread_attr_setstack(&attributes, stack_, stackSize_);
    pthread_t thread{};
    if (error == 0) error = ::pthread_create(&thread, &attributes, runWork, work_.get());
    ::pthread_attr_destroy(&attributes);
    // On failure started_ stays false, so the destructor's join does nothing.
    if (error != 0) {
        ::munmap(stack_, stackSize_);
        stack_ = nullptr;
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
    thread_ = thread;
    started_ = true;
}

WipedThread::WipedThread(WipedThread&& other) noexcept
    : work_(std::move(other.work_)),
      stack_(std::exchange(other.stack_, nullptr)),
      stackSize_(std::exchange(other.stackSize_, 0)),
      thread_(std::exchange(other.thread_, 0)),
      started_(std::exchange(other.started_, false)) {}

WipedThread& WipedThread::operator=(WipedThread&& other) noexcept {
    if (this != &other) {
        // Joining first wipes and frees the old thread's stack before its fields are overwritten.
        join();
        work_ = std::move(other.work_);
        stack_ = std::exchange(other.stack_, nullptr);
        stackSize_ = std::exchange(other.stackSize_, 0);
        thread_ = std::exchange(other.thread_, 0);
        started_ = std::exchange(other.started_, false);
    }
    return *this;
}

WipedThread::~WipedThread() {
    join();
}

void WipedThread::join() {
    // Does nothing when never started, already joined or moved from.
    if (!started_) return;
    ::pthread_join(pthread_t(thread_), nullptr);
    started_ = false;
    ::explicit_bzero(stack_, stackSize_);
    ::munmap(stack_, stackSize_);
    stack_ = nullptr;
    work_.reset();
}
