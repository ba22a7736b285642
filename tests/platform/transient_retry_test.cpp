/*
 * Checks which failures are worth another try and how long a retry bears them. After a failed try
 * the caller asks again(), which either waits on the clock it was given and answers true, or
 * answers false to give up. FakeClock records those waits and counts them in its own time, so the
 * tests can compare the time borne with the patience. TransientPatience is tested without a clock:
 * it takes the time and returns the wait.
 */
#include "platform/transient_retry.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace qinghe::platform {
namespace {

using testing::FakeClock;

Status failureOf(ErrorKind kind) { return Status::failure(kind, 0, "x"); }

TEST(TransientFailure, OnlyIoErrorsAndBusyFilesMayPass) {
  EXPECT_TRUE(isTransient(failureOf(ErrorKind::Other)));
  EXPECT_TRUE(isTransient(failureOf(ErrorKind::Busy)));
  for (const ErrorKind kind :
       {ErrorKind::NotFound, ErrorKind::AlreadyExists, ErrorKind::PermissionDenied, ErrorKind::NoSpace,
        ErrorKind::ReadOnly, ErrorKind::NotRegularFile, ErrorKind::NotSupported, ErrorKind::TooLarge}) {
    EXPECT_FALSE(isTransient(failureOf(kind))) << static_cast<int>(kind);
  }
}

// Tries of a failure that never passes, until the retry gives up.
int triesUntilGivenUp(TransientRetry& retry, const Status& failure) {
  // The first try has already failed when again() is first asked, so a failure refused at once
  // counts as 1.
  int tries = 1;
  while (retry.again(failure)) ++tries;
  return tries;
}

TEST(TransientRetry, BearsTransientFailuresForThePatienceWithGrowingWaits) {
  FakeClock clock;
  const std::int64_t start = clock.milliseconds();
  TransientRetry retry(clock);
  EXPECT_GT(triesUntilGivenUp(retry, failureOf(ErrorKind::Busy)), 1);
  const std::vector<int>& waits = clock.waits();
  ASSERT_GE(waits.size(), 8u);
  // The wait doubles from 1 to 64, and the next one is cut from 128 to the longest wait, 100.
  EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 8), (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 100}));
  EXPECT_EQ(waits.back(), LONGEST_RETRY_WAIT_MILLISECONDS);
  // Given up on the first failure at or past the patience, not before.
  const std::int64_t borne = clock.milliseconds() - start;
  EXPECT_GE(borne, TRANSIENT_PATIENCE_MILLISECONDS);
  // Without the last wait the time was still under the patience, so the failure before it had to
  // be borne.
  EXPECT_LT(borne - waits.back(), TRANSIENT_PATIENCE_MILLISECONDS);
}

TEST(TransientRetry, GivesUpAtOnceOnAFailureThatStays) {
  FakeClock clock;
  TransientRetry retry(clock);
  EXPECT_EQ(triesUntilGivenUp(retry, failureOf(ErrorKind::PermissionDenied)), 1);
  EXPECT_TRUE(clock.waits().empty());
}

TEST(TransientRetry, ARemovalGetsItsTriesWhateverTheFailure) {
  FakeClock clock;
  TransientRetry removal(clock, REMOVAL_TRIES);
  // again() agrees REMOVAL_TRIES times; the extra one is the first try, made before any question.
  EXPECT_EQ(triesUntilGivenUp(removal, failureOf(ErrorKind::PermissionDenied)), REMOVAL_TRIES + 1);
  // Past those tries, only transient failures are borne.
  FakeClock later;
  // Two tries are free: the first two refusals use them up, the busy file passes as transient, and
  // the last refusal finds nothing left.
  TransientRetry mixed(later, 2);
  EXPECT_TRUE(mixed.again(failureOf(ErrorKind::PermissionDenied)));
  EXPECT_TRUE(mixed.again(failureOf(ErrorKind::PermissionDenied)));
  EXPECT_TRUE(mixed.again(failureOf(ErrorKind::Busy)));
  EXPECT_FALSE(mixed.again(failureOf(ErrorKind::PermissionDenied)));
  // A file another client holds open (SMB answers "busy") is borne for the
  // patience, however many tries that takes.
  FakeClock busyClock;
  const std::int64_t start = busyClock.milliseconds();
  TransientRetry busy(busyClock, REMOVAL_TRIES);
  EXPECT_GT(triesUntilGivenUp(busy, failureOf(ErrorKind::Busy)), 2 * REMOVAL_TRIES);
  EXPECT_GE(busyClock.milliseconds() - start, TRANSIENT_PATIENCE_MILLISECONDS);
}

TEST(TransientPatience, StartsAnewAfterAReset) {
  TransientPatience patience;
  // The test moves `now` on by each wait itself, until bear() returns no wait.
  std::int64_t now = 0;
  while (const std::optional<int> wait = patience.bear(failureOf(ErrorKind::Other), now)) now += *wait;
  EXPECT_FALSE(patience.bear(failureOf(ErrorKind::Other), now).has_value());
  patience.reset();
  // After the reset the same moment counts as a first failure, with the shortest wait again.
  EXPECT_EQ(patience.bear(failureOf(ErrorKind::Other), now), FIRST_RETRY_WAIT_MILLISECONDS);
}

}  // namespace
}  // namespace qinghe::platform
