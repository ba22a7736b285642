// The rule for failures that may pass. See transient_retry.h.
#include "platform/transient_retry.h"

namespace qinghe::platform {

bool isTransient(const Status& status) { return status.kind() == ErrorKind::Other || status.kind() == ErrorKind::Busy; }

std::optional<int> TransientPatience::bear(const Status& failure, std::int64_t now) {
  // The window runs from the first failure of any kind after construction or reset(), so reset()
  // can leave since_ alone.
  if (borne_ == 0) since_ = now;
  const bool bearable =
      borne_ < anyFailureTries_ || (isTransient(failure) && now - since_ < TRANSIENT_PATIENCE_MILLISECONDS);
  // Giving up leaves the count and the back-off as they are.
  if (!bearable) return std::nullopt;
  ++borne_;
  const int wait = nextWait_;
  // Waits run 1, 2, 4 and so on to 64, then stay at 100, since 128 would pass the cap.
  nextWait_ = wait * 2 > LONGEST_RETRY_WAIT_MILLISECONDS ? LONGEST_RETRY_WAIT_MILLISECONDS : wait * 2;
  return wait;
}

void TransientPatience::reset() {
  borne_ = 0;
  nextWait_ = FIRST_RETRY_WAIT_MILLISECONDS;
}

bool TransientRetry::again(const Status& failure) {
  const std::optional<int> wait = patience_.bear(failure, clock_.milliseconds());
  if (!wait) return false;
  clock_.sleep(*wait);
  return true;
}

}  // namespace qinghe::platform
