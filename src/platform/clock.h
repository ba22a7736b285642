#pragma once

#include <cstdint>
#include <ctime>

namespace qinghe::platform {

/// The current calendar time in whole seconds since the epoch (the C library's
/// time(), so that a test's fake clock governs it).
std::int64_t currentTimeSeconds();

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
