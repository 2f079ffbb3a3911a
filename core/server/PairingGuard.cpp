/*
 * Hands out pairing-attempt turns one interval apart, and queues an attempt only within
 * longestWait.
 */
#include "core/server/PairingGuard.h"

#include <algorithm>

std::optional<PairingGuard::Duration> PairingGuard::admit(Time now) {
    Time turn = std::max(now, nextTurn_);
    if (turn - now > longestWait) return std::nullopt;
    nextTurn_ = turn + interval;
    return turn - now;
}

std::chrono::seconds PairingGuard::retryAfter(Time now) const {
    // For example, with nextTurn_ 5.2 s ahead, the attempt is 1.2 s beyond longestWait, which
    // rounds up to 2 s.
    Duration beyond = nextTurn_ - now - longestWait;
    auto seconds = std::chrono::ceil<std::chrono::seconds>(beyond);
    return std::max(seconds, std::chrono::seconds(1));
}
