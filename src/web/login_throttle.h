#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "accounts/login_failures.h"
#include "platform/clock.h"

namespace qinghe::web {

/// Failures of one client address that cost no wait: more than of one name,
/// since a school's teachers may all come from one address.
inline constexpr int FREE_ADDRESS_FAILURES = 4 * FREE_LOGIN_FAILURES;

/// Addresses remembered at most; past this the quietest are forgotten.
inline constexpr std::size_t ADDRESSES_KEPT = 10000;

/// The delays of the server's logins: per user name through the records every
/// front end shares (accounts/login_failures.h), and per client address in
/// this process. Once either has failed too often, a login before its wait
/// has passed since the last failure is refused at once without its password
/// being checked; the wait doubles with each failure up to
/// MOST_LOGIN_WAIT_UNITS units, so nobody can lock an account out for good.
/// Safe to use from many threads.
class LoginThrottle {
 public:
  /// `names` may be null (no table, so nobody logs in anyway); `clock` times
  /// the addresses' waits. Both must outlive the throttle.
  LoginThrottle(LoginFailures* names, platform::MonotonicClock& clock);

  /// Milliseconds before a login of `username` from `address` is taken; 0 when now.
  std::int64_t waitMilliseconds(std::string_view username, const std::string& address);

  /// A wrong password, or an unknown name.
  void failed(std::string_view username, const std::string& address);
  /// A right password: the name's failures are forgotten (the address's are
  /// not, or a guesser with one account of their own could clear them).
  void succeeded(std::string_view username);

 private:
  struct AddressFailures {
    int failures = 0;
    std::int64_t lastMilliseconds = 0;
  };

  LoginFailures* names_;
  platform::MonotonicClock& clock_;
  std::mutex mutex_;
  std::map<std::string, AddressFailures> addresses_;
};

}  // namespace qinghe::web
