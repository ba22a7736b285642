#include "locking/take_rule.h"

#include <gtest/gtest.h>

#include "locking/lock.h"

namespace qinghe::locking {
namespace {

using platform::ErrorKind;
using platform::Status;

constexpr std::int64_t BREAK_MS = 10000;
const Status TAKEN = Status::failure(ErrorKind::AlreadyExists, 0, "lock");

Status failureOf(ErrorKind kind) { return Status::failure(kind, 0, "x"); }

Sighting heldBy(const std::string& line) {
  Sighting sighting;
  sighting.state = "folder " + line;
  sighting.holding = true;
  return sighting;
}

Sighting withoutOwnerLine(bool empty, std::int64_t modifiedNanoseconds) {
  Sighting sighting;
  sighting.state = "folder without owner line";
  sighting.empty = empty;
  sighting.incomplete = !empty;
  sighting.modifiedNanoseconds = modifiedNanoseconds;
  return sighting;
}

// Looks at the same state at each of `times` (from the start at 0) and gives
// the decision of the last look.
Decision afterLooks(TakeRule& rule, const Sighting& sighting, std::initializer_list<std::int64_t> times) {
  Decision decision;
  for (const std::int64_t at : times) decision = rule.seen(TAKEN, sighting, at);
  return decision;
}

TEST(TakeRule, AHeldLockIsWatchedThenWaitedForInGrowingStepsNeverPastTheBreakTime) {
  TakeRule rule("lock", BREAK_MS, 0);
  const Sighting held = heldBy("pc 12 t\n");
  EXPECT_EQ(rule.seen(TAKEN, held, 0).step, Step::Watch);
  std::vector<int> waits;
  for (int i = 0; i < 7; ++i) {
    const Decision decision = rule.seen(TAKEN, held, 1 + i);
    ASSERT_EQ(decision.step, Step::Wait);
    waits.push_back(decision.milliseconds);
  }
  EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 25, 25}));
  EXPECT_EQ(rule.seen(TAKEN, held, BREAK_MS - 3).milliseconds, 3);
  EXPECT_EQ(rule.seen(TAKEN, held, BREAK_MS).milliseconds, 1);
}

TEST(TakeRule, ABreakNeedsTheSameStateForMoreThanTheBreakTimeOrAHolderThatIsGone) {
  const struct {
    const char* name;
    std::int64_t changedAt;  // when the state seen changed, or -1
    std::int64_t lookAt;
    bool holderGone;
    Step step;
  } cases[] = {
      {"UnchangedForTheBreakTime", -1, BREAK_MS, false, Step::Wait},
      {"UnchangedForLonger", -1, BREAK_MS + 1, false, Step::Break},
      {"ChangedMeanwhile", 3000, BREAK_MS + 1, false, Step::Wait},
      {"ChangedAndUnchangedSince", 3000, 3000 + BREAK_MS + 1, false, Step::Break},
      {"HolderOfThisComputerGone", -1, 0, true, Step::Break},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TakeRule rule("lock", BREAK_MS, 0);
    Sighting first = heldBy("pc 12 t\n");
    first.holderGone = c.holderGone;
    (void)rule.seen(TAKEN, first, 0);
    Sighting now = first;
    if (c.changedAt >= 0) {
      now = heldBy("pc 13 u\n");
      (void)rule.seen(TAKEN, now, c.changedAt);
    }
    EXPECT_EQ(rule.seen(TAKEN, now, c.lookAt).step, c.step);
  }
}

Sighting entry(const std::string& state) {
  Sighting sighting;
  sighting.state = "entry " + state;
  return sighting;
}

TEST(TakeRule, AWaitEndsByTheLimitUnlessTheLockKeepsChangingHands) {
  // Looked at every second for five times the limit.
  constexpr std::int64_t LIMIT = BREAK_MS + GRACE_MILLISECONDS;
  const struct {
    const char* name;
    Sighting (*at)(std::int64_t ms);
    std::int64_t givesUpAt;  // -1: waits on
  } cases[] = {
      // Others take it in turn, and win each race: the waiter is making progress.
      {"ANewHoldingEachTime", [](std::int64_t ms) { return heldBy("pc " + std::to_string(ms) + " t\n"); }, -1},
      // Changes, but never hands: no one is served.
      {"AnEntrySomeoneKeepsWriting", [](std::int64_t ms) { return entry(std::to_string(ms)); }, LIMIT},
      {"OneHoldingSeenAgainBetweenOtherStates",
       [](std::int64_t ms) { return ms % 2000 == 0 ? heldBy("pc 12 t\n") : entry(std::to_string(ms)); }, LIMIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TakeRule rule("dir/.lock", BREAK_MS, 0);
    Decision decision;
    std::int64_t at = 0;
    for (; at <= 5 * LIMIT; at += 1000) {
      decision = rule.seen(TAKEN, c.at(at), at);
      if (decision.step == Step::GiveUp) break;
      ASSERT_NE(decision.step, Step::Break) << at;
    }
    if (c.givesUpAt < 0) {
      EXPECT_NE(decision.step, Step::GiveUp);
      // Once the lock stops changing hands, the last holding is broken after
      // the break time, and the limit holds from that holding on.
      const Sighting last = c.at(at - 1000);
      EXPECT_EQ(rule.seen(TAKEN, last, at - 1000 + BREAK_MS).step, Step::Wait);
      EXPECT_EQ(rule.seen(TAKEN, last, at - 1000 + BREAK_MS + 1).step, Step::Break);
      EXPECT_EQ(rule.broken(failureOf(ErrorKind::PermissionDenied), at - 1000 + BREAK_MS + 1).step, Step::GiveUp);
      continue;
    }
    ASSERT_EQ(decision.step, Step::GiveUp);
    EXPECT_EQ(at, c.givesUpAt);
    EXPECT_EQ(decision.status.kind(), ErrorKind::Busy);
    EXPECT_NE(decision.status.toString().find("dir/.lock"), std::string::npos);
  }
}

TEST(TakeRule, TheWaitIsToldOnceAfterTheNoticeTime) {
  TakeRule rule("lock", BREAK_MS, 0);
  const Sighting held = heldBy("pc 12 t\n");
  int told = 0;
  std::int64_t firstToldAt = -1;
  for (std::int64_t at = 0; at < 5000; at += 100) {
    if (rule.seen(TAKEN, held, at).tellWaiting) {
      ++told;
      if (firstToldAt < 0) firstToldAt = at;
    }
  }
  EXPECT_EQ(told, 1);
  EXPECT_EQ(firstToldAt, WAIT_NOTICE_MILLISECONDS);
}

TEST(TakeRule, AFolderWithoutOwnerLineIsRemovedWhenTheServersClockSaysItWasLeft) {
  constexpr std::int64_t S = 1000000000LL;
  const struct {
    const char* name;
    bool empty;
    std::optional<std::int64_t> serverTime;  // with the folder made at 100 s
    Step step;
  } cases[] = {
      {"EmptyAndOld", true, (100 + EMPTY_LOCK_SECONDS) * S + 1, Step::RemoveEmpty},
      {"IncompleteAndOld", false, (100 + EMPTY_LOCK_SECONDS) * S + 1, Step::BreakIncomplete},
      {"EmptyAndRecent", true, (100 + EMPTY_LOCK_SECONDS) * S, Step::Wait},
      {"NoServerTime", true, std::nullopt, Step::Wait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TakeRule rule("lock", BREAK_MS, 0);
    const Sighting left = withoutOwnerLine(c.empty, 100 * S);
    // Only a state that lasts is asked about, then once each interval.
    EXPECT_EQ(afterLooks(rule, left, {0, 1, SERVER_TIME_INTERVAL_MS - 1}).step, Step::Wait);
    ASSERT_EQ(rule.seen(TAKEN, left, SERVER_TIME_INTERVAL_MS).step, Step::AskServerTime);
    EXPECT_EQ(rule.serverTimeLearned(c.serverTime).step, c.step);
    EXPECT_EQ(rule.seen(TAKEN, left, 2 * SERVER_TIME_INTERVAL_MS - 1).step, Step::Wait);
    EXPECT_EQ(rule.seen(TAKEN, left, 2 * SERVER_TIME_INTERVAL_MS).step, Step::AskServerTime);
  }
  TakeRule rule("lock", BREAK_MS, 0);
  const Sighting left = withoutOwnerLine(true, 0);
  (void)afterLooks(rule, left, {0, SERVER_TIME_INTERVAL_MS});
  ASSERT_EQ(rule.serverTimeLearned(100 * S).step, Step::RemoveEmpty);
  // Removed, it is told as broken; refilled meanwhile, it is waited for.
  EXPECT_TRUE(rule.removed(true).tellBroken);
  EXPECT_EQ(rule.removed(false).step, Step::Wait);
}

TEST(TakeRule, FailuresThatMayPassAreSleptOnTheOthersEndTheTake) {
  const struct {
    const char* name;
    Status made;
    Status unreachable;
    Step step;
    ErrorKind givenUp;
  } cases[] = {
      {"UnreachableForAMoment", TAKEN, failureOf(ErrorKind::Other), Step::Sleep, ErrorKind::None},
      {"UnreachableForGood", TAKEN, failureOf(ErrorKind::PermissionDenied), Step::GiveUp, ErrorKind::PermissionDenied},
      // The failure to make the folder tells more than the failed look.
      {"NotMadeAndUnreachable", failureOf(ErrorKind::ReadOnly), failureOf(ErrorKind::Other), Step::GiveUp,
       ErrorKind::ReadOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TakeRule rule("lock", BREAK_MS, 0);
    Sighting sighting;
    sighting.unreachable = c.unreachable;
    const Decision decision = rule.seen(c.made, sighting, 0);
    EXPECT_EQ(decision.step, c.step);
    if (c.step == Step::GiveUp) {
      EXPECT_EQ(decision.status.kind(), c.givenUp);
    }
  }
  // A line that cannot be written: a full disk ends the take, an I/O error is
  // tried again until the patience ends.
  TakeRule rule("lock", BREAK_MS, 0);
  EXPECT_EQ(rule.lineNotWritten(failureOf(ErrorKind::NoSpace), 0).step, Step::GiveUp);
  EXPECT_EQ(rule.lineNotWritten(failureOf(ErrorKind::Other), 0).step, Step::Sleep);
  EXPECT_EQ(rule.lineNotWritten(failureOf(ErrorKind::Other), platform::TRANSIENT_PATIENCE_MILLISECONDS).step,
            Step::GiveUp);
}

TEST(TakeRule, AFreeNameThatCannotBeMadeIsTriedOnceMore) {
  TakeRule rule("lock", BREAK_MS, 0);
  Sighting missing;
  missing.missing = true;
  EXPECT_EQ(rule.seen(failureOf(ErrorKind::NotFound), missing, 0).step, Step::TryAgain);
  const Decision second = rule.seen(failureOf(ErrorKind::NotFound), missing, 0);
  EXPECT_EQ(second.step, Step::GiveUp);
  EXPECT_EQ(second.status.kind(), ErrorKind::NotFound);
  // Released between the try and the look: tried again until the take's end.
  TakeRule released("lock", BREAK_MS, 0);
  EXPECT_EQ(released.seen(TAKEN, missing, BREAK_MS + GRACE_MILLISECONDS - 1).step, Step::TryAgain);
  EXPECT_EQ(released.seen(TAKEN, missing, BREAK_MS + GRACE_MILLISECONDS).step, Step::GiveUp);
}

TEST(TakeRule, ABreakIsToldAndTheNextStateIsJudgedAnew) {
  TakeRule rule("lock", BREAK_MS, 0);
  const Sighting held = heldBy("pc 12 t\n");
  ASSERT_EQ(afterLooks(rule, held, {0, BREAK_MS + 1}).step, Step::Break);
  const Decision done = rule.broken({}, BREAK_MS + 2);
  EXPECT_EQ(done.step, Step::TryAgain);
  EXPECT_TRUE(done.tellBroken);
  // Another holder took it meanwhile with the very same line: it gets a break
  // time of its own.
  EXPECT_EQ(rule.seen(TAKEN, held, BREAK_MS + 3).step, Step::Wait);
  EXPECT_NE(rule.seen(TAKEN, held, 2 * BREAK_MS + 3).step, Step::Break) << "broken before its break time";
  EXPECT_EQ(rule.seen(TAKEN, held, 2 * BREAK_MS + 4).step, Step::Break);
  EXPECT_EQ(rule.broken(failureOf(ErrorKind::Busy), 2 * BREAK_MS + 4).step, Step::Sleep);
  const Decision failed = rule.broken(failureOf(ErrorKind::AlreadyExists), 2 * BREAK_MS + 5);
  EXPECT_EQ(failed.step, Step::GiveUp);
  EXPECT_EQ(failed.status.kind(), ErrorKind::AlreadyExists);
}

TEST(TakeRule, ABreakThatKeepsFailingForAMomentIsBorneForThePatienceButNeverPastTheLimit) {
  const struct {
    const char* name;
    bool holderGone;  // broken at once, else after the break time
    std::int64_t givenUpFrom;
    std::int64_t givenUpBefore;
  } cases[] = {
      {"BrokenAtOnce", true, platform::TRANSIENT_PATIENCE_MILLISECONDS,
       platform::TRANSIENT_PATIENCE_MILLISECONDS + platform::LONGEST_RETRY_WAIT_MILLISECONDS},
      {"BrokenAfterTheBreakTime", false, BREAK_MS + GRACE_MILLISECONDS, BREAK_MS + GRACE_MILLISECONDS + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TakeRule rule("lock", BREAK_MS, 0);
    Sighting held = heldBy("pc 12 t\n");
    held.holderGone = c.holderGone;
    std::int64_t now = c.holderGone ? 0 : BREAK_MS + 1;
    ASSERT_EQ(afterLooks(rule, held, {0, now}).step, Step::Break);
    // Each failed break is followed by a look that works, and by another break.
    Decision next = rule.broken(failureOf(ErrorKind::Other), now);
    // Bounded, so that a rule that bore it for ever fails rather than hangs.
    for (int tries = 0; next.step == Step::Sleep && tries < 100000; ++tries) {
      now += next.milliseconds;
      ASSERT_EQ(rule.seen(TAKEN, held, now).step, Step::Break);
      next = rule.broken(failureOf(ErrorKind::Other), now);
    }
    EXPECT_EQ(next.step, Step::GiveUp);
    EXPECT_EQ(next.status.kind(), ErrorKind::Other) << "not the failure that lasted";
    EXPECT_GE(now, c.givenUpFrom);
    EXPECT_LT(now, c.givenUpBefore);
  }
}

TEST(TakeRule, ALockReleasedOrChangedWhileItIsBrokenIsTriedAgainAndJudgedAnew) {
  TakeRule rule("lock", BREAK_MS, 0);
  const Sighting held = heldBy("pc 12 t\n");
  ASSERT_EQ(afterLooks(rule, held, {0, BREAK_MS + 1}).step, Step::Break);
  const Decision released = rule.broken(failureOf(ErrorKind::NotFound), BREAK_MS + 2);
  EXPECT_EQ(released.step, Step::TryAgain);
  EXPECT_FALSE(released.tellBroken) << "nothing was broken";
  // What was moved back (a holding that came meanwhile) gets a break time of its own.
  EXPECT_EQ(rule.seen(TAKEN, held, BREAK_MS + 3).step, Step::Wait);
  // A file system that keeps saying so ends the take all the same.
  Sighting gone = held;
  gone.holderGone = true;
  EXPECT_EQ(rule.seen(TAKEN, gone, BREAK_MS + GRACE_MILLISECONDS).step, Step::Break);
  EXPECT_EQ(rule.broken(failureOf(ErrorKind::NotFound), BREAK_MS + GRACE_MILLISECONDS).step, Step::GiveUp);
}

}  // namespace
}  // namespace qinghe::locking
