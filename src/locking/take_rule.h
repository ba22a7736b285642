#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/status.h"
#include "platform/transient_retry.h"

namespace qinghe::locking {

/// What a taker saw at the lock's name, reduced to what decides its next step.
struct Sighting {
  /// Why the name could not even be looked at; ok when it could.
  platform::Status unreachable;
  /// Nothing stands at the name.
  bool missing = false;
  /// A lock folder with a whole owner line: a holding. Two holdings have two
  /// states, for every holding writes a token of its own.
  bool holding = false;
  /// Tells one state from another: the same text for the same state.
  std::string state;
  /// The owner line names a process of this computer that no longer runs.
  bool holderGone = false;
  /// A lock folder without its owner file (empty) or with an owner file that
  /// holds no whole line (incomplete), and when the file server made that.
  bool empty = false;
  bool incomplete = false;
  std::int64_t modifiedNanoseconds = 0;
};

/// What a taker does next.
enum class Step {
  TryAgain,         ///< tries to make the lock folder again at once
  Sleep,            ///< a failure that may pass: waits `milliseconds`, then tries again
  Watch,            ///< starts watching the folder of the lock, then tries again
  Wait,             ///< waits up to `milliseconds` for a change in that folder, then tries again
  AskServerTime,    ///< learns the file server's time, for TakeRule::serverTimeLearned
  RemoveEmpty,      ///< removes the empty lock folder, only while it is empty; then TakeRule::removed
  BreakIncomplete,  ///< breaks the lock folder without a whole line, as judged; then TakeRule::removed
  Break,            ///< breaks the lock as judged in the last sighting; then TakeRule::broken
  GiveUp,           ///< the take fails with `status`
};

struct Decision {
  Step step = Step::TryAgain;
  /// How long a Sleep or a Wait lasts.
  int milliseconds = 0;
  /// Why the take gives up.
  platform::Status status;
  /// Tell Event::Waiting, or Event::Broken, before the step.
  bool tellWaiting = false;
  bool tellBroken = false;
};

/// A taker writes its owner line within microseconds of making the folder;
/// one without the line for this long (by the file server's clock, whose time
/// stamps may be as coarse as 2 s) is abandoned.
inline constexpr std::int64_t EMPTY_LOCK_SECONDS = 3;
/// The file server's time is asked after this long of seeing one lock folder
/// without owner line, and again after each such interval.
inline constexpr std::int64_t SERVER_TIME_INTERVAL_MS = 500;
/// A take waits no longer than the break time and this since it started or
/// since it last saw the lock change hands, whatever stands at the lock's
/// name and whatever fails meanwhile.
inline constexpr std::int64_t GRACE_MILLISECONDS = 5000;
/// A wait between two looks lasts from 1 ms, doubling, up to this. On a local
/// disk a release wakes the waiter at once (FolderWatch); this only bounds how
/// late a waiter on a network folder, where no event comes, sees a release.
inline constexpr int LONGEST_LOOK_INTERVAL_MS = 25;

/// The rules of Lock::take (see lock.h) without its I/O: told what the taker
/// did and saw, and the time then on its monotonic clock, it says what to do
/// next, and keeps what it needs of the past (since when a state has been
/// seen, when the lock last changed hands, since when failures may pass,
/// whether the wait was told). Lock::take
/// does what each Decision says and tells the rule the outcome; the rule never
/// reads a clock or a file itself.
class TakeRule {
 public:
  /// A take of the lock at `path` that started at `now`.
  TakeRule(std::string path, std::int64_t breakAfterMilliseconds, std::int64_t now);

  /// The taker made the lock folder but could not write its line in it for
  /// `written` (neither AlreadyExists nor NotFound); the folder is gone again.
  Decision lineNotWritten(const platform::Status& written, std::int64_t now);

  /// The taker could not make the lock (`made`; also ok when the folder it
  /// made was taken or removed before its line was in), and then saw
  /// `sighting` at the lock's name, looked at at `now`.
  Decision seen(const platform::Status& made, const Sighting& sighting, std::int64_t now);

  /// After Step::AskServerTime: the file server's time in nanoseconds, or
  /// nothing when it could not be learned.
  Decision serverTimeLearned(std::optional<std::int64_t> serverNanoseconds);

  /// After Step::RemoveEmpty or Step::BreakIncomplete: whether it was done.
  Decision removed(bool done);

  /// After Step::Break: how breaking went, and the time after it. NotFound
  /// means that nothing was broken because the lock was released or changed
  /// since it was judged: the taker tries again, as after a release.
  Decision broken(const platform::Status& status, std::int64_t now);

 private:
  // What a sighting of a state that is not gone yet leads to, at the time of
  // the last look.
  Decision judge();
  Decision bear(platform::TransientPatience& patience, const platform::Status& failure, std::int64_t now);
  Decision busy() const;
  // A Sleep of `milliseconds`, cut short at the take's end.
  Decision sleepAtMost(int milliseconds, std::int64_t now) const;
  // The moment the take gives up, whatever it waits for then.
  std::int64_t deadline() const { return patienceFrom_ + breakAfterMs_ + GRACE_MILLISECONDS; }

  std::string path_;
  std::int64_t breakAfterMs_;
  std::int64_t started_;
  // The start, or when a holding other than the one seen before was seen: a
  // waiter among others that keep taking the lock is making progress, and its
  // patience starts anew, however often others win.
  std::int64_t patienceFrom_;
  std::string lastHolding_;
  // The last sighting and when it was looked at.
  Sighting last_;
  std::int64_t lookedAt_ = 0;
  // The state seen last, and since when.
  std::string seenState_;
  std::int64_t seenSince_;
  std::int64_t serverTimeAskedAt_;
  // The failure of making the lock at a free name, seen once already.
  platform::ErrorKind lastFailure_ = platform::ErrorKind::None;
  platform::TransientPatience patience_;
  // Breaking has a patience of its own: the look before each try succeeds and
  // starts patience_ anew, so that a break failing for good would otherwise be
  // borne for ever.
  platform::TransientPatience breakPatience_;
  bool noticeGiven_ = false;
  bool watching_ = false;
  int lookInterval_ = 1;
};

}  // namespace qinghe::locking
