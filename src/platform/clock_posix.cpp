// The clock on POSIX systems. See clock.h.
#include <time.h>

#include <cerrno>

#include "platform/clock.h"

namespace qinghe::platform {

std::tm localTime(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm broken{};
  ::localtime_r(&when, &broken);
  return broken;
}

std::uint64_t fineClockTicks() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::int64_t monotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 345678901 ns give 2345; the rest is cut off.
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepMilliseconds(int milliseconds) {
  // 1500 gives 1 s and 500000000 ns; nanosleep rejects a full second of nanoseconds.
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal leaves the unslept time in wait, so the loop resumes the pause instead of restarting
  // it.
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace qinghe::platform
