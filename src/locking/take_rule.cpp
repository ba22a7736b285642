// The rules of taking the lock. See take_rule.h and lock.h.
#include "locking/take_rule.h"

#include <algorithm>
#include <utility>

#include "locking/lock.h"

namespace qinghe::locking {

namespace {

Decision stepOf(Step step, int milliseconds = 0) {
  Decision decision;
  decision.step = step;
  decision.milliseconds = milliseconds;
  return decision;
}

Decision giveUp(platform::Status status) {
  Decision decision = stepOf(Step::GiveUp);
  decision.status = std::move(status);
  return decision;
}

}  // namespace

TakeRule::TakeRule(std::string path, std::int64_t breakAfterMilliseconds, std::int64_t now)
    : path_(std::move(path)),
      breakAfterMs_(breakAfterMilliseconds),
      started_(now),
      patienceFrom_(now),
      seenSince_(now),
      serverTimeAskedAt_(now - SERVER_TIME_INTERVAL_MS) {}

Decision TakeRule::bear(platform::TransientPatience& patience, const platform::Status& failure, std::int64_t now) {
  // Borne by the one rule for failures that may pass, but never past the
  // take's end: a failure that lasts then is what the take fails with.
  const std::optional<int> wait = now < deadline() ? patience.bear(failure, now) : std::nullopt;
  return wait ? sleepAtMost(*wait, now) : giveUp(failure);
}

Decision TakeRule::sleepAtMost(int milliseconds, std::int64_t now) const {
  const std::int64_t left = deadline() - now;
  return stepOf(Step::Sleep, static_cast<int>(milliseconds < left ? milliseconds : (left < 1 ? 1 : left)));
}

Decision TakeRule::busy() const { return giveUp(platform::Status::failure(platform::ErrorKind::Busy, 0, path_)); }

Decision TakeRule::lineNotWritten(const platform::Status& written, std::int64_t now) {
  return bear(patience_, written, now);
}

Decision TakeRule::seen(const platform::Status& made, const Sighting& sighting, std::int64_t now) {
  const bool madeOrTaken = made.ok() || made.kind() == platform::ErrorKind::AlreadyExists;
  if (!sighting.unreachable.ok()) return bear(patience_, madeOrTaken ? sighting.unreachable : made, now);
  if (sighting.missing) {
    // The name is free and still the folder cannot be made: the folder of the
    // lock is missing, read-only or not writable. Released between the two
    // calls is told apart by trying again once.
    if (!madeOrTaken) {
      if (now < deadline()) {
        if (const std::optional<int> wait = patience_.bear(made, now)) return sleepAtMost(*wait, now);
      }
      if (lastFailure_ == made.kind()) return giveUp(made);
      lastFailure_ = made.kind();
    } else if (now >= deadline()) {
      return busy();
    }
    return stepOf(Step::TryAgain);
  }
  lastFailure_ = platform::ErrorKind::None;
  patience_.reset();
  last_ = sighting;
  lookedAt_ = now;
  if (sighting.holding && sighting.state != lastHolding_) {
    lastHolding_ = sighting.state;
    patienceFrom_ = now;
  }
  if (sighting.state != seenState_) {
    seenState_ = sighting.state;
    seenSince_ = now;
  }
  // A taker between making the folder and writing its line is seen for
  // milliseconds; only a state that lasts is worth asking the server about.
  if ((sighting.empty || sighting.incomplete) && now - seenSince_ >= SERVER_TIME_INTERVAL_MS &&
      now - serverTimeAskedAt_ >= SERVER_TIME_INTERVAL_MS) {
    serverTimeAskedAt_ = now;
    return stepOf(Step::AskServerTime);
  }
  return judge();
}

Decision TakeRule::serverTimeLearned(std::optional<std::int64_t> serverNanoseconds) {
  // Without the server's time nothing is judged abandoned by it: the lock is
  // broken later, by the break time, as any lock is.
  if (!serverNanoseconds || *serverNanoseconds - last_.modifiedNanoseconds <= EMPTY_LOCK_SECONDS * 1000000000LL) {
    return judge();
  }
  // An empty folder is removed only while it is empty: a taker that writes
  // its line meanwhile keeps it. An incomplete one is broken as any abandoned
  // lock is, only while it is still the state judged.
  return stepOf(last_.empty ? Step::RemoveEmpty : Step::BreakIncomplete);
}

Decision TakeRule::removed(bool done) {
  if (!done) return judge();
  Decision decision = stepOf(Step::TryAgain);
  decision.tellBroken = true;
  return decision;
}

Decision TakeRule::broken(const platform::Status& status, std::int64_t now) {
  if (status.kind() == platform::ErrorKind::NotFound) {
    // Released meanwhile, or taken anew: what stands there now is judged
    // anew, until the take's end.
    seenState_.clear();
    seenSince_ = now;
    return now >= deadline() ? busy() : stepOf(Step::TryAgain);
  }
  if (!status.ok()) return bear(breakPatience_, status, now);
  breakPatience_.reset();
  seenState_.clear();
  seenSince_ = now;
  // Whoever holds the lock next holds it anew, even under the line broken.
  lastHolding_.clear();
  Decision decision = stepOf(Step::TryAgain);
  decision.tellBroken = true;
  return decision;
}

Decision TakeRule::judge() {
  const std::int64_t now = lookedAt_;
  // More than the break time on a clock of whole milliseconds: never less
  // than the break time itself has passed.
  if (last_.holderGone || now - seenSince_ > breakAfterMs_) return stepOf(Step::Break);
  if (now >= deadline()) return busy();
  Decision decision;
  if (!noticeGiven_ && now - started_ >= WAIT_NOTICE_MILLISECONDS) {
    noticeGiven_ = true;
    decision.tellWaiting = true;
  }
  if (!watching_) {
    // Watched from before the next try, so that a release between this look
    // and the wait still wakes the waiter.
    watching_ = true;
    decision.step = Step::Watch;
    return decision;
  }
  // Never past the moment the state would be judged abandoned, nor past the
  // take's end.
  const std::int64_t untilStale = std::min(seenSince_ + breakAfterMs_, deadline()) - now;
  decision.step = Step::Wait;
  decision.milliseconds =
      static_cast<int>(untilStale < lookInterval_ ? (untilStale < 1 ? 1 : untilStale) : lookInterval_);
  lookInterval_ = lookInterval_ * 2 > LONGEST_LOOK_INTERVAL_MS ? LONGEST_LOOK_INTERVAL_MS : lookInterval_ * 2;
  return decision;
}

}  // namespace qinghe::locking
