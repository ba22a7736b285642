#pragma once

#include <cstdint>
#include <ctime>

namespace qinghe::platform {

/// The current calendar time in whole seconds since the epoch: the calendar
/// clock set by setCalendarClock(), or the OS's.
std::int64_t currentTimeSeconds();

/// The OS's calendar clock, behind currentTimeSeconds().
std::int64_t calendarSecondsFromOs();

/// A source of the calendar time in whole seconds since the epoch.
using CalendarClock = std::int64_t (*)();

/// Makes currentTimeSeconds() answer `clock` from now on; nullptr gives back
/// the OS's clock. For the test builds of the programs and the fuzzers, which
/// fix the time (and with it the seed and the paper names); set at the start,
/// before any thread reads the time.
void setCalendarClock(CalendarClock clock);

/// The broken-down local time of `seconds` in the platform's time zone (years
/// from 1900, months from 0, as std::tm counts them).
std::tm localTime(std::int64_t seconds);

/// A clock that advances many times a second (nanoseconds since some fixed
/// moment), for telling apart runs that start within the same second.
std::uint64_t fineClockTicks();

/// Milliseconds on a clock that only moves forward, at the same pace whatever
/// the calendar clock does (set by hand, skewed against other computers), for
/// measuring how long something lasted on this computer.
std::int64_t monotonicMilliseconds();

/// Waits `milliseconds` (at least 1) before returning.
void sleepMilliseconds(int milliseconds);

class FolderWatch;

/// The monotonic clock of code that waits or tries again (the lock, a
/// TransientRetry), with its waits, passed in so that tests run that code on a
/// clock of their own whose waits take no time. Not for the calendar time.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  /// Milliseconds since some fixed moment; never goes back.
  virtual std::int64_t milliseconds() = 0;
  /// Waits `milliseconds` (at least 1).
  virtual void sleep(int milliseconds) = 0;
  /// Waits until something changed in the folder `watch` watches, or for
  /// `milliseconds` (at least 1), whichever comes first.
  virtual void waitForChange(FolderWatch& watch, int milliseconds) = 0;
};

/// The OS's clock: monotonicMilliseconds(), sleepMilliseconds() and
/// FolderWatch::wait(). Lives as long as the program.
MonotonicClock& osClock();

}  // namespace qinghe::platform
