// Linked into the test builds of the programs (qinghe-test-clock and its
// siblings), which are the programs themselves with this clock set before
// main() runs:
// - QINGHE_FAKE_TIME=SECONDS: the calendar clock stands still at SECONDS since
//   the epoch and the random source gives zero bytes, so that with TZ=UTC the
//   run's seed is exactly that time and the paper file names are fixed;
// - QINGHE_CLOCK_SKEW=SECONDS: the calendar clock runs that many seconds ahead
//   of the OS's (behind when negative), as on a computer whose clock is off.
// Without either variable the programs run on the OS's clock and randomness.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/process.h"

namespace {

std::int64_t fixedSeconds = 0;
std::int64_t skewSeconds = 0;

std::int64_t fixedClock() { return fixedSeconds; }

std::int64_t skewedClock() { return qinghe::platform::calendarSecondsFromOs() + skewSeconds; }

bool zeroBytes(void* bytes, std::size_t size) {
  std::memset(bytes, 0, size);
  return true;
}

bool setTestClock() {
  if (const char* fixed = std::getenv("QINGHE_FAKE_TIME")) {
    fixedSeconds = std::strtoll(fixed, nullptr, 10);
    qinghe::platform::setCalendarClock(fixedClock);
    qinghe::platform::setRandomSource(zeroBytes);
  } else if (const char* skew = std::getenv("QINGHE_CLOCK_SKEW")) {
    skewSeconds = std::strtoll(skew, nullptr, 10);
    qinghe::platform::setCalendarClock(skewedClock);
  }
  return true;
}

[[maybe_unused]] const bool testClockSet = setTestClock();

}  // namespace
