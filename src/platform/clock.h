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

}  // namespace qinghe::platform
