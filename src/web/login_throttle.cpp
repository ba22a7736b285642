/*
 * Works out how long a login must wait, as the longer of two delays: one from the shared records
 * of the user name, one from a map of client addresses held in memory. A caller asks for the wait
 * first and then reports the outcome through failed or succeeded. The mutex guards the address map
 * alone; the name records are reached outside it.
 */
#include "web/login_throttle.h"

#include <algorithm>

namespace qinghe::web {

namespace {

// An address quiet this long starts afresh, as a name does after a day.
constexpr std::int64_t ADDRESS_FORGOTTEN_AFTER_MILLISECONDS = 3600 * 1000;

// The first failure that costs a wait, number FREE_ADDRESS_FAILURES, maps to FREE_LOGIN_FAILURES
// in the name's scale, and each later one moves one step further.
int addressWait(int failures) {
  // The same doubling as for a name, after more free failures.
  return failures < FREE_ADDRESS_FAILURES
             ? 0
             : loginWaitMilliseconds(failures - FREE_ADDRESS_FAILURES + FREE_LOGIN_FAILURES);
}

}  // namespace

LoginThrottle::LoginThrottle(LoginFailures* names, platform::MonotonicClock& clock) : names_(names), clock_(clock) {}

std::int64_t LoginThrottle::waitMilliseconds(std::string_view username, const std::string& address) {
  std::int64_t wait = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = addresses_.find(address);
    if (found != addresses_.end()) {
      const std::int64_t passed = clock_.milliseconds() - found->second.lastMilliseconds;
      // Time already passed counts towards the wait; once it is over, the difference is negative
      // and becomes 0.
      wait = std::max<std::int64_t>(0, addressWait(found->second.failures) - passed);
    }
  }
  if (names_ != nullptr) wait = std::max(wait, names_->remainingWaitMilliseconds(username));
  return wait;
}

void LoginThrottle::failed(std::string_view username, const std::string& address) {
  if (names_ != nullptr) names_->recordFailure(username);
  std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t now = clock_.milliseconds();
  // Only a new address needs room, so one already in the map never pushes another out.
  if (addresses_.size() >= ADDRESSES_KEPT && addresses_.find(address) == addresses_.end()) {
    std::erase_if(addresses_, [now](const auto& entry) {
      return now - entry.second.lastMilliseconds > ADDRESS_FORGOTTEN_AFTER_MILLISECONDS;
    });
    // Still full: a flood of addresses; the oldest goes.
    if (addresses_.size() >= ADDRESSES_KEPT) {
      addresses_.erase(std::min_element(addresses_.begin(), addresses_.end(), [](const auto& a, const auto& b) {
        return a.second.lastMilliseconds < b.second.lastMilliseconds;
      }));
    }
  }
  AddressFailures& entry = addresses_[address];
  // The count restarts after a quiet hour, so this failure becomes the first again.
  if (now - entry.lastMilliseconds > ADDRESS_FORGOTTEN_AFTER_MILLISECONDS) entry.failures = 0;
  // The cap keeps the count from overflowing however long an address goes on failing.
  entry.failures = std::min(entry.failures + 1, 1000000);
  entry.lastMilliseconds = now;
}

void LoginThrottle::succeeded(std::string_view username) {
  if (names_ != nullptr) names_->clear(username);
}

}  // namespace qinghe::web
