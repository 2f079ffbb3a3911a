#pragma once
// Pairing-code attempts from every connection, checked one at a time. A wrong
// code is answered only after a delay that grows with the wrong codes in a
// row (1 s, 2 s, 4 s ... at most 60 s), and the next attempt waits until that
// answer has gone; a successful pairing starts the delays over. Six digits
// would otherwise fall to a program on the same computer in minutes.
//
// The queue lives on the host's main context, as the routes do, and waits on
// a timer there: requests of any other kind are routed meanwhile. Created
// with std::make_shared (its timer holds it weakly).
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "core/server/HTTPResponse.h"

class CodeAttemptQueue : public std::enable_shared_from_this<CodeAttemptQueue> {
  public:
    // Attempts held at once: waiting for their turn or for their answer.
    static constexpr std::size_t capacity = 64;
    static constexpr std::chrono::seconds firstDelay{1};
    static constexpr std::chrono::seconds longestDelay{60};

    // Checks one attempt when its turn comes: 401 means a wrong code, 200 a
    // new pairing; any other status neither.
    using Check = std::function<HTTPResponse()>;
    // Takes the attempt's answer.
    using Reply = std::function<void(const HTTPResponse&)>;

    explicit CodeAttemptQueue(asio::io_context& main) : timer_(main) {}

    // How long the answer to the n-th wrong code in a row (n >= 1) is held:
    // firstDelay, doubled each time, at most longestDelay.
    static std::chrono::seconds delayAfter(int failures);

    // Queues an attempt, or returns false when `capacity` attempts are held
    // already: the caller then answers it as a wrong code without checking it.
    // Main context only.
    bool submit(Check check, Reply reply);

    std::size_t held() const { return waiting_.size() + (delayed_ ? 1 : 0); }
    // Wrong codes since the last successful pairing (or since start).
    int consecutiveFailures() const { return failures_; }

  private:
    struct Attempt {
        Check check;
        Reply reply;
    };
    // Checks waiting attempts in order until one is wrong; that one's answer
    // is then held on the timer.
    void next();

    asio::steady_timer timer_;
    std::deque<Attempt> waiting_;
    // The wrong answer being held back, and where it goes.
    std::unique_ptr<std::pair<HTTPResponse, Reply>> delayed_;
    int failures_ = 0;
};
