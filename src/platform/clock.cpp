// The parts of clock.h that are the same on every platform.
#include "platform/clock.h"

#include <atomic>

#include "platform/file_system.h"

namespace qinghe::platform {

// Calendar time comes through one replaceable function pointer; waits and elapsed time go through
// a separate clock object, which replacing that pointer leaves untouched.
std::int64_t calendarSecondsFromOs() { return static_cast<std::int64_t>(std::time(nullptr)); }

namespace {

// Constant initialization sets the pointer before any dynamic initializer runs, so even those can
// read the time.
constinit std::atomic<CalendarClock> calendarClock{calendarSecondsFromOs};

class OsClock final : public MonotonicClock {
 public:
  std::int64_t milliseconds() override { return monotonicMilliseconds(); }
  void sleep(int milliseconds) override { sleepMilliseconds(milliseconds); }
  void waitForChange(FolderWatch& watch, int milliseconds) override { watch.wait(milliseconds); }
};

}  // namespace

MonotonicClock& osClock() {
  static OsClock clock;
  return clock;
}

std::int64_t currentTimeSeconds() { return calendarClock.load(std::memory_order_relaxed)(); }

void setCalendarClock(CalendarClock clock) {
  // Null never gets stored, so currentTimeSeconds() calls the loaded pointer unchecked; relaxed
  // order publishes nothing but the pointer itself.
  calendarClock.store(clock == nullptr ? calendarSecondsFromOs : clock, std::memory_order_relaxed);
}

}  // namespace qinghe::platform
