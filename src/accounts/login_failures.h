#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace qinghe {

// Failed logins are counted per user name in a folder of the data folder, so
// that every program that logs teachers in, in every process and on every
// computer that shares the folder, slows the same guesser. The record format:
// - The folder LOGIN_FAILURES_FOLDER beside the account table holds one file
//   per user name that failed, named loginFailureRecordName(name).
// - The file holds the number of failures in decimal ASCII and a line feed;
//   anything else (or a file that cannot be read) counts as no failure, and
//   is replaced at the next failure.
// - Each write stages the new count under a temporary name and renames it over
//   the old, so that a reader sees an old count or a new one, never a torn
//   one. Two failures at the same moment may count as one: a lost count costs
//   a guesser nothing worth having, and no lock is needed.
// - A right password removes the name's file.
// - Only counts and the file server's times of the records are compared; a
//   wait runs on this process's own monotonic clock.

/// The folder of the records, beside the account table.
inline constexpr const char* LOGIN_FAILURES_FOLDER = ".login-failures";

/// Failures of one name that cost no wait; each further attempt waits.
inline constexpr int FREE_LOGIN_FAILURES = 5;

/// The first wait, in milliseconds; each further failure doubles it, up to
/// MOST_LOGIN_WAIT_UNITS times it.
inline constexpr int LOGIN_WAIT_UNIT_MILLISECONDS = 1000;
inline constexpr int MOST_LOGIN_WAIT_UNITS = 30;

/// Records kept at most: names that guessers try are counted too, and must not
/// fill the disk. Past this the records of the longest-quiet names go.
inline constexpr int LOGIN_FAILURE_RECORDS_KEPT = 500;

/// A name's failures are forgotten once its last one is this old by the file
/// server's clock.
inline constexpr std::int64_t LOGIN_FAILURES_FORGOTTEN_AFTER_SECONDS = 24 * 3600;

/// The name of the record of `username`: "n" and the bytes of the name in
/// lower-case hexadecimal, so that any name (any UTF-8, or none) is one safe file name on
/// every platform and server, never a path; a name longer than 48 bytes, whose
/// hexadecimal could pass the limits of a file name, by "h" and a 64-bit hash
/// of it instead. Distinct names of up to 48 bytes have distinct records.
std::string loginFailureRecordName(std::string_view username);

/// The wait before the password of a name with `failures` failures is
/// checked: none up to FREE_LOGIN_FAILURES, then the unit, doubling with each
/// further failure, at most MOST_LOGIN_WAIT_UNITS units.
int loginWaitMilliseconds(int failures);

/// Lowers the wait's unit to `milliseconds` (from 1 to LOGIN_WAIT_UNIT_MILLISECONDS;
/// other values are ignored), for the test builds of the programs, so that a
/// test sees the waits grow in a fraction of the time. Set at the start,
/// before any thread logs in.
void setLoginWaitUnitMilliseconds(int milliseconds);

/// The failures of the user names that try to log in, as every front end
/// counts them: before a name's password is checked it waits as the name's
/// failures ask; a wrong password counts one more, a right one clears them.
/// A record that cannot be read or written never stops a login: it only
/// means no wait.
class LoginFailures {
 public:
  /// Keeps its records in `folder` of `fs` (made at the first failure) and
  /// waits on `clock`; both must outlive it.
  LoginFailures(platform::FileSystem& fs, std::string folder, platform::MonotonicClock& clock);

  /// The failures recorded for `username` now: 0 without a readable record,
  /// or when its last failure is older than LOGIN_FAILURES_FORGOTTEN_AFTER_SECONDS.
  int failuresOf(std::string_view username);

  /// How much of the wait of `username`'s failures is still to pass, counted
  /// from its last failure by the file server's clock: 0 when its failures
  /// cost no wait, when the wait has passed, and when the record or the
  /// server's time cannot be read. For a front end that answers "try again
  /// later" in place of waiting (a server, whose threads must not sleep).
  std::int64_t remainingWaitMilliseconds(std::string_view username);

  /// A whole login attempt of `username`: waits loginWaitMilliseconds() of
  /// its failures (telling `onLongWait` the whole seconds first when that is
  /// more than one), then runs `check`, records a failure when it gives false
  /// and clears the name's failures when it gives true. Returns what `check`
  /// gave.
  bool attempt(std::string_view username, const std::function<bool()>& check,
               const std::function<void(int seconds)>& onLongWait);

  /// Counts one more failure of `username`; when that makes a new record
  /// beyond LOGIN_FAILURE_RECORDS_KEPT, removes the records of the names
  /// quiet longest (by their times on the file server), never this one.
  void recordFailure(std::string_view username);

  /// Forgets the failures of `username`.
  void clear(std::string_view username);

 private:
  std::string recordPath(std::string_view username) const;
  void keepWithinBound(const std::string& kept);

  platform::FileSystem& fs_;
  std::string folder_;
  platform::MonotonicClock& clock_;
};

}  // namespace qinghe
