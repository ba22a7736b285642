#pragma once

#include <string>
#include <string_view>

#include "locking/lock.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe {

/// The name of the lock folder in a teacher's folder while a session holds it
/// (see locking/lock.h).
inline constexpr const char* FOLDER_LOCK_FILE = ".lock";

/// Holds the lock of one teacher's folder while it lives, so that sessions of
/// the same teacher (on this machine, or on others sharing the folder over a
/// network) read, assemble and save papers one at a time. Taking it waits
/// while another session holds it; a lock whose holder is gone or stopped is
/// broken by the rules of locking::Lock. Between sessions no lock remains.
/// The caller takes it with take() and learns from its status why it could
/// not be taken.
class FolderLock {
 public:
  /// Holds nothing yet. `observer` is told of long waits and broken locks.
  /// The lock's waits are measured on `clock`, which must outlive it.
  FolderLock(platform::FileSystem& fs, std::string folder, locking::Observer observer = {},
             platform::MonotonicClock& clock = platform::osClock());
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  /// Waits until the lock of the folder is held, or says why it cannot be
  /// taken (see locking::Lock::take).
  platform::Status take();

  bool held() const { return lock_.held(); }

  /// True when an abandoned lock was broken to take this one (or the last
  /// retake()): its holder may have saved a paper without recording it.
  bool brokeAbandoned() const { return brokeAbandoned_; }

  /// True when the lock is still this session's own, checked on the disk.
  bool isStillHeld() const { return lock_.isStillHeld(); }

  /// The holding, to publish through (see locking::Lock::stagingFolder).
  const locking::Lock& holding() const { return lock_; }

  /// Takes the lock again after it was lost (broken while this session was
  /// stopped), as take() does.
  platform::Status retake();

 private:
  platform::FileSystem& fs_;
  std::string folder_;
  locking::Observer observer_;
  platform::MonotonicClock& clock_;
  locking::Lock lock_;
  bool brokeAbandoned_ = false;
};

}  // namespace qinghe
