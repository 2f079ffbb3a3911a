/*
 * Checks queued attempts one at a time, and a wrong one stops the run until its answer has been
 * held on the timer.
 */
#include "core/server/CodeAttemptQueue.h"

#include <algorithm>

std::chrono::seconds CodeAttemptQueue::delayAfter(int failures) {
    auto delay = firstDelay;
    // The loop stops doubling once the delay reaches the cap: three failures give 1, 2, 4 s, and
    // seven give 64 s, cut to 60 by the min.
    for (int i = 1; i < failures && delay < longestDelay; ++i)
        delay *= 2;
    return std::min(delay, longestDelay);
}

bool CodeAttemptQueue::submit(Check check, Reply reply) {
    if (held() >= capacity) return false;
    waiting_.push_back({std::move(check), std::move(reply)});
    // While an answer is held, the timer's handler resumes next(); checking now would skip the
    // delay.
    if (!delayed_) next();
    return true;
}

void CodeAttemptQueue::next() {
    while (!waiting_.empty()) {
        Attempt attempt = std::move(waiting_.front());
        waiting_.pop_front();
        HTTPResponse response = attempt.check();
        if (response.status != 401) {
            if (response.status == 200) failures_ = 0;
            attempt.reply(response);
            continue;
        }
        ++failures_;
        // A non-null delayed_ is what held() counts and what keeps submit() from calling next().
        delayed_ = std::make_unique<std::pair<HTTPResponse, Reply>>(std::move(response),
                                                                    std::move(attempt.reply));
        timer_.expires_after(delayAfter(failures_));
        timer_.async_wait([weak = weak_from_this()](std::error_code error) {
            auto self = weak.lock();
            if (!self || error) return;
            // Moving the pair out clears delayed_ before the reply runs.
            auto answer = std::move(self->delayed_);
            answer->second(answer->first);
            self->next();
        });
        return;
    }
}
