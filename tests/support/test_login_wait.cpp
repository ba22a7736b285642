// Linked into the test build of the program that logs teachers in
// (qinghe-test-clock), beside test_clock.cpp:
// - QINGHE_LOGIN_WAIT_MILLISECONDS=MILLISECONDS, a whole number from 1 to
//   1000, lowers the first wait of a name that failed too often (the later
//   ones double from it, up to 30 times it), so that a test sees the waits grow
//   in a fraction of a second. Other values are ignored.
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "accounts/login_failures.h"

namespace {

bool setTestLoginWait() {
  const char* setting = std::getenv("QINGHE_LOGIN_WAIT_MILLISECONDS");
  if (setting == nullptr) return true;
  const std::string_view text(setting);
  int milliseconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
    qinghe::setLoginWaitUnitMilliseconds(milliseconds);
  }
  return true;
}

[[maybe_unused]] const bool testLoginWaitSet = setTestLoginWait();

}  // namespace
