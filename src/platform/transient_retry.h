#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "platform/status.h"

namespace qinghe::platform {

/// Whether a failure may pass by itself: an I/O error or a busy file (a
/// network client fails every call for a few seconds after an I/O error or a
/// server restart; SMB answers "busy" while another client has the file open),
/// as opposed to a missing folder, a lack of rights or a full disk.
bool isTransient(const Status& status);

/// How long transient failures in a row are borne before the caller gives up:
/// a passing failure of a network client passes within this, a server that is
/// really gone fails longer.
inline constexpr std::int64_t TRANSIENT_PATIENCE_MILLISECONDS = 10000;

/// The back-off between two tries: the first wait, doubled after each try, up
/// to the longest.
inline constexpr int FIRST_RETRY_WAIT_MILLISECONDS = 1;
inline constexpr int LONGEST_RETRY_WAIT_MILLISECONDS = 100;

/// How many tries a removal gets whatever the failure, before only transient
/// failures are borne: another process that holds the file open for a moment
/// makes a removal fail with other kinds (a sharing violation on Windows,
/// which is PermissionDenied, or a folder that still holds a network client's
/// copy of a removed file).
inline constexpr int REMOVAL_TRIES = 12;

/// The rule for failures that may pass, without a clock of its own, for code
/// that decides without doing I/O (the lock's taker): told each failure and
/// the time it came, it says how long to wait before trying again, or nothing
/// when to give up. Transient failures are borne for
/// TRANSIENT_PATIENCE_MILLISECONDS from the first of them; the first
/// `anyFailureTries` failures are borne whatever their kind.
class TransientPatience {
 public:
  explicit TransientPatience(int anyFailureTries = 0) : anyFailureTries_(anyFailureTries) {}

  /// The wait before the next try after `failure` at `now`, or nothing when
  /// the caller gives up.
  std::optional<int> bear(const Status& failure, std::int64_t now);

  /// Starts anew, after a call that worked.
  void reset();

 private:
  int anyFailureTries_;
  int borne_ = 0;
  std::int64_t since_ = 0;
  int nextWait_ = FIRST_RETRY_WAIT_MILLISECONDS;
};

/// TransientPatience on a clock, for a retry loop: it asks again() after each
/// failure, which sleeps the wait and says whether to try once more.
class TransientRetry {
 public:
  explicit TransientRetry(MonotonicClock& clock, int anyFailureTries = 0) : clock_(clock), patience_(anyFailureTries) {}

  /// True, after waiting the back-off on the clock, when `failure` is worth
  /// another try; false at once when the caller gives up.
  bool again(const Status& failure);

 private:
  MonotonicClock& clock_;
  TransientPatience patience_;
};

}  // namespace qinghe::platform
