// Linked into the test builds of the programs that take locks (qinghe-test-clock
// and qinghe-accounts-test-clock), beside test_clock.cpp:
// - QINGHE_LOCK_BREAK_SECONDS=SECONDS, a whole number from 1 to 60, lowers the
//   break time of the lock, so that a test sees a stale lock broken in
//   seconds. Other values are ignored; the break time is never raised.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "locking/lock.h"

namespace {

bool setTestBreakTime() {
  const char* setting = std::getenv("QINGHE_LOCK_BREAK_SECONDS");
  if (setting == nullptr) return true;
  const std::string_view text(setting);
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
    qinghe::locking::setBreakAfterSeconds(seconds);
  }
  return true;
}

[[maybe_unused]] const bool testBreakTimeSet = setTestBreakTime();

}  // namespace
