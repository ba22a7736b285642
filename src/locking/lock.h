#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/temporary_files.h"

namespace qinghe::locking {

// A lock that several processes take in turn, on one computer or on several
// computers that share a folder (a local disk, NFS, SMB, sshfs), so that only
// one of them at a time changes what the lock guards: a teacher's folder of
// papers, the account table.
//
// The lock is a folder. Taking it is creating the folder `path` (mkdir), which
// succeeds for exactly one of several takers on every file system the program
// supports: file servers create a new folder atomically even where a client's
// "create this file only if it is new" is not exclusive (some SMB clients send
// "create or overwrite"). Inside the lock folder the holder writes one file,
// OWNER_FILE, holding one line:
//
//   HOST PID TOKEN\n
//
// HOST is this computer's name as platform::hostName() encodes it (no blank,
// no dot, every byte outside [A-Za-z0-9-] percent-encoded), PID the holder's
// process id, TOKEN 16 random hex digits that tell two holdings apart. The
// line holds no time: no computer ever compares its clock with a time that
// another computer wrote.
//
// States of the name `path`, as a taker sees them:
// - absent: free; the taker creates the folder and writes its line.
// - a folder with an owner line: held. By a process of this computer that no
//   longer runs: abandoned, broken at once. Otherwise held until released, or
//   until the taker has seen the very same state, unchanged, for the break
//   time (see Options::breakAfterSeconds) on its own monotonic clock: a
//   holding lasts milliseconds (seconds on a slow network folder), so a state
//   that stays that long is a holder that died or stopped.
// - a folder without an owner line yet (no owner file, or one without a whole
//   line): a holder between mkdir and its write, or one that died there. Once the file server's clock says it has stood
//   so for a few seconds (the modification time of a file the taker has just written beside it, against the folder's or
//   owner file's own), it is removed, only while it is still in that state; a holder that then finds its folder gone
//   waits on, and one that wrote its line into a folder moved aside finds out by isStillHeld(). Otherwise it is judged
//   like the entries that follow.
// - a file, a folder, pipe, device,
//   link (dangling or not), an unreadable or oversized owner file: held by
//   someone unknown, judged by the same rule: unchanged for the break time, it
//   is broken where it can be removed safely (a link is removed, never what it
//   points to; a folder only when it holds nothing but an owner file and files
//   staged in it, and an owner that is a folder only when it is empty). A
//   pipe or device is never opened for reading, so nothing blocks on it. What
//   cannot be removed safely makes take() fail at once with a status naming
//   the entry (e.g. "张三1/.lock/owner/notes.txt"); it is never taken for "no
//   lock".
// Breaking renames the lock folder aside to a unique name first (one breaker
// wins even when several decide at once), checks that what it moved is the
// state it judged, and moves it back otherwise. A breaker that finds the lock
// gone or changed on the way (its holder released it, another breaker came
// first) has broken nothing: it tries to take the lock again at once, as after
// a release, and judges anew what stands there then. A lock folder moved
// aside that cannot be removed (its stopped holder holds a file in it open on
// a network folder) stays aside for removeAbandonedLockFolders at a later
// start; what stood there without an owner line goes back to its name.
//
// Holder death and pauses. A holder that SIGINT, SIGTERM, SIGQUIT or SIGHUP
// ends removes its lock first. One that ends otherwise (SIGKILL, a crash, a
// power cut) leaves its folder; the next taker on the same computer breaks
// it at once, one on another computer after the break time. A holder that is
// paused (SIGSTOP, a laptop lid, a debugger) for longer than the break time
// loses the lock to the next taker; holders do not refresh their lock, because
// a holding never lasts long enough to need it. So before a holder publishes
// what it did under the lock, it asks isStillHeld(): when the lock was broken,
// it takes it again and redoes what depends on the guarded data (the paper
// store rereads the papers saved meanwhile) before it publishes. It asks once
// more after publishing, for a stop between the check and the publishing, and
// then mends what it published (the paper desk saves the paper again, under a
// new name).
//
// Publishing through the lock (the fence). Asking isStillHeld() and then
// writing leaves an instant between the two in which a pause past the break
// time lets another take the lock, so no check alone keeps a stopped holder
// from writing over what the next holder wrote. What a holder publishes under
// the lock (a paper, the record of recent saves, the account table) is
// therefore staged inside its own lock folder (stagingFolder(), a file named
// as platform::temporaryFileName names it), then isStillHeld() is asked, and
// then the staged file is moved to its name by a path through the lock's
// name. That move finds the file only while the folder it was staged in
// stands at the lock's name:
// - staged before the lock was broken, the file went aside with the holder's
//   folder, and a breaker removes it with that folder; the move finds nothing
//   (NotFound) and publishes nothing;
// - staged after the lock was broken, it went into the breaker's folder (or
//   found no folder), and the check, which comes after the staging, sees
//   another's line (or none) and publishes nothing.
// A folder leaves the lock's name only by being moved aside, and comes back
// only when its mover finds at once that it moved a state other than the one
// it judged. So a move that succeeds is made while its holder's folder stands
// at the lock's name, as a holder, whatever pauses came before. What a holder
// only removes or writes anew (a record with a fresh token) needs no fence:
// it makes the others read more, never less. A lock folder may hold staged
// files beside its owner file; a break and a release remove them with it.
//
// Network file systems. Creating and removing a folder, writing and reading a
// small file and renaming a folder are all the lock asks of the file server.
// A client that caches attributes or listings does not matter: the lock is
// looked at by name, and creating a folder always asks the server.
//
// Waiting. A taker waits for a change of the folder that holds the lock
// (platform::FolderWatch: events on a local disk; on a network folder, short
// sleeps that grow); after WAIT_NOTICE_MILLISECONDS it tells its observer
// once. Its patience is the break time plus GRACE_MILLISECONDS (take_rule.h),
// counted from the start and counted anew each time it sees a holding other
// than the one it saw before: a lock that changes hands is one others are
// taking in turn, and a waiter among them is making progress, however often
// another wins the race for a release (who wins is not decided by the order
// of arrival). So contention alone never fails a take: every holding lasts
// moments, or is broken after the break time. What does not change hands
// ends the take by that limit, whatever stands at the lock's name: a holding
// that stays is broken after the break time, an entry that changes without
// being a new holding (a file someone keeps writing) and failures that may
// pass (an I/O error while breaking, borne by platform::TransientPatience)
// are borne at most until then, and the take fails with the last failure, or
// Busy.

/// The name of the file in a lock folder that names its holder.
inline constexpr const char* OWNER_FILE = "owner";

/// How long a taker waits for a state of the lock that does not change before
/// it takes it for abandoned. The program's value; see breakAfterSecondsSetting.
inline constexpr std::int64_t BREAK_AFTER_SECONDS = 60;

/// After this long a waiting taker tells its observer (Event::Waiting), once.
inline constexpr int WAIT_NOTICE_MILLISECONDS = 2000;

/// The break time that Options start with: BREAK_AFTER_SECONDS, or the lower
/// one set by setBreakAfterSeconds().
std::int64_t breakAfterSecondsSetting();

/// Lowers the break time that Options start with to `seconds`, a whole number
/// from 1 to BREAK_AFTER_SECONDS; other values are ignored, so the break time
/// is never raised. For the test builds of the programs, whose tests need a
/// stale lock broken in seconds; set at the start, before any lock is taken.
void setBreakAfterSeconds(std::int64_t seconds);

/// What happened while a taker waited, for one line to the person waiting.
enum class Event {
  Waiting,  ///< held by another for WAIT_NOTICE_MILLISECONDS; the taker goes on waiting
  Broken,   ///< an abandoned lock was broken (`entry` names what stood there)
  GaveUp,   ///< take() fails (its status says why)
};

/// Told of each Event; `entry` is the lock's path.
using Observer = std::function<void(Event event, const std::string& entry)>;

struct Options {
  explicit Options(platform::FileSystem& fs) : fileSystem(fs) {}

  /// Where the lock lives; it must outlive every Lock taken with it.
  platform::FileSystem& fileSystem;
  std::int64_t breakAfterSeconds = breakAfterSecondsSetting();
  /// May be empty.
  Observer observer;
  /// The clock the break time, the waits and the retries of failures that
  /// may pass are measured on, and waited on; the holding keeps using it. It
  /// must outlive the Lock.
  platform::MonotonicClock* clock = &platform::osClock();
};

/// One holding of the lock at a path. Neither copyable nor movable: it lives
/// where it was taken, and is released when it goes (or by release()). A
/// default-constructed Lock holds nothing.
class Lock {
 public:
  Lock() = default;
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  /// Takes the lock `path` (a name in an existing folder, e.g. "张三1/.lock"),
  /// waiting while another holds it. On success *lock holds it. Otherwise
  /// *lock holds nothing and the status says why: the folder is missing or not
  /// writable, an entry stands at `path` that cannot be broken (the status
  /// names it), a failure that may pass lasted to the end of the take's
  /// patience, or what stands at `path` kept changing for that long without
  /// changing hands (Busy). Nothing is ever done without the lock.
  static platform::Status take(const std::string& path, const Options& options, Lock* lock);

  bool held() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  /// The folder to stage what is published under the lock in (see
  /// "Publishing through the lock" above): the lock folder itself. Empty
  /// while nothing is held.
  const std::string& stagingFolder() const { return path_; }

  /// True when the lock folder still holds this holder's own line, checked on
  /// the file system (a few microseconds locally, one round trip on a network
  /// folder). False when it was broken meanwhile, also when it was taken by
  /// another since.
  bool isStillHeld() const;

  /// Gives the lock up, removing its folder when it is still this holder's
  /// own (a lock that was broken and taken by another is left to that one).
  /// Holds nothing afterwards. Safe to call twice.
  void release();

 private:
  std::string path_;
  std::string ownerLine_;
  platform::MonotonicClock* clock_ = &platform::osClock();
  // The file system the lock was taken on; null while nothing is held.
  platform::FileSystem* fs_ = nullptr;
  // Removes the lock when a signal ends the program while it is held.
  std::unique_ptr<platform::RemovalOnSignal> removalOnSignal_;
};

/// The stems of the temporary names the lock gives its folder when it is
/// broken or released (see platform::temporaryFileName); a lock folder left
/// under such a name by a process killed in that instant is removed by
/// removeAbandonedLockFolders.
inline constexpr std::string_view LOCK_ASIDE_STEM = "lock-aside";
/// The stem of the empty file a taker writes beside the lock to learn the file
/// server's time (see platform::removeAbandonedTemporaryFiles).
inline constexpr std::string_view LOCK_PROBE_STEM = "lock-probe";

/// Removes from `folder` the lock folders that were moved aside under a
/// temporary name (of `names`, the folder's entries the caller has listed)
/// by processes that are gone (platform::writerIsGone). Returns how many were
/// removed; failures are left for the next start. `serverTime` as for
/// platform::removeAbandonedTemporaryFiles.
int removeAbandonedLockFolders(platform::FileSystem& fs, const std::string& folder,
                               const std::vector<std::string>& names, platform::ServerTimeOfPass* serverTime = nullptr);

}  // namespace qinghe::locking
