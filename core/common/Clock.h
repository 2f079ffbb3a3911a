#pragma once
// The source of "now". Services take a Clock so that tests can fix and move time.
#include "core/common/Date.h"

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    // The real clock; lives for the whole process.
    static const Clock& system();
};

// A clock that stands still until told otherwise; for tests.
class ManualClock : public Clock {
  public:
    explicit ManualClock(Date start) : now_(start) {}
    Date now() const override { return now_; }
    void set(Date date) { now_ = date; }
    void advance(Date::duration by) { now_ += by; }

  private:
    Date now_;
};
