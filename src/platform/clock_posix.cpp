// The clock on POSIX systems. See clock.h.
#include <time.h>

#include "platform/clock.h"

namespace qinghe::platform {

std::int64_t currentTimeSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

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

}  // namespace qinghe::platform
