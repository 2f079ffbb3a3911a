#pragma once
// How fast pairing codes may be tried. Six digits would fall to a program on
// the same computer in minutes if every attempt were checked at once, so
// attempts from all connections together get one turn per `interval`: an
// attempt waits for the next free turn when that comes within `longestWait`,
// and is refused at once otherwise (it is then never checked, and the client
// is told how long to wait). Guessing thus takes weeks, and a user typing the
// right code is answered within seconds even while someone guesses.
//
// A plain value on the host's main context; the caller supplies the time.
#include <chrono>
#include <optional>

class PairingGuard {
  public:
    using Time = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    static constexpr std::chrono::milliseconds interval{1000};
    static constexpr std::chrono::seconds longestWait{4};

    // An attempt arriving at `now`: how long it waits for its turn, or
    // nothing when it is refused (see retryAfter).
    std::optional<Duration> admit(Time now);
    // Whole seconds, at least 1, after which an attempt arriving at `now`
    // would find a turn free if nobody else took it first.
    std::chrono::seconds retryAfter(Time now) const;
    // The next attempt gets the next turn at once (a new code, a pairing).
    // Turns already given keep their time.
    void reset(Time now) { nextTurn_ = now; }

  private:
    Time nextTurn_{};
};
