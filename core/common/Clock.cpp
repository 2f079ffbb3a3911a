/*
 * SystemClock floors system_clock's time to Date's precision. system() returns one shared static
 * instance.
 */
#include "core/common/Clock.h"

namespace {
class SystemClock : public Clock {
  public:
    Date now() const override {
        return std::chrono::floor<Date::duration>(std::chrono::system_clock::now());
    }
};
}  // namespace

const Clock& Clock::system() {
    static const SystemClock clock;
    return clock;
}
