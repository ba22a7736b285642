// The clock on Windows. See clock.h.
#include <windows.h>

#include <ctime>

#include "platform/clock.h"

namespace qinghe::platform {

std::tm localTime(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm broken{};
  ::localtime_s(&broken, &when);
  return broken;
}

std::uint64_t fineClockTicks() {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  return static_cast<std::uint64_t>(counter.QuadPart);
}

// Counts from system start; the 64-bit count does not wrap after 49.7 days as a 32-bit one would.
std::int64_t monotonicMilliseconds() { return static_cast<std::int64_t>(::GetTickCount64()); }

// Sleep(0) would only yield, and a negative value would become a huge DWORD; both are raised to 1.
void sleepMilliseconds(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds < 1 ? 1 : milliseconds)); }

}  // namespace qinghe::platform
