#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace qinghe {

/// How long a lock of another host is trusted: a session holds the lock only
/// while it reads new papers, assembles and saves one (milliseconds, seconds on
/// a slow network folder), so an older lock of another host is taken for the
/// leftover of a crash and broken. A lock of this host is broken as soon as
/// its process no longer runs.
inline constexpr std::int64_t FOREIGN_LOCK_TIMEOUT_SECONDS = 60;

/// The name of the lock file in a teacher's folder while a session holds it.
inline constexpr const char* FOLDER_LOCK_FILE = ".lock";

/// The stems of the temporary files that the lock and its break lock are
/// written under before they get their names (see platform::createFile).
inline constexpr std::string_view FOLDER_LOCK_TEMPORARY_STEMS[] = {"lock", "lock-break"};

/// Holds the lock of one teacher's folder while it lives, so that sessions of
/// the same teacher (on this machine, or on others sharing the folder over a
/// network) read, assemble and save papers one at a time. The lock is a file
/// created only when no file of its name exists, holding the host, process id,
/// time and a token of its holder, and never seen without them; creating a new
/// name is atomic on local disks and on network folders (NFS, SMB, sshfs) alike. A lock whose holder is
/// gone is broken (see FOREIGN_LOCK_TIMEOUT_SECONDS); breaking is itself done
/// under a second lock file, so two sessions breaking it at once cannot take
/// each other's fresh lock. Between sessions no lock file remains.
class FolderLock {
 public:
  /// Waits until the lock of `folder` is held or cannot be taken at all (the
  /// folder is missing or not writable: see status()).
  explicit FolderLock(std::string folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return held_; }
  /// Why the lock is not held; ok while it is.
  const platform::Status& status() const { return status_; }

 private:
  std::string folder_;
  std::string token_;
  // What the lock file holds while this session holds it.
  std::string holderText_;
  bool held_ = false;
  platform::Status status_;
};

}  // namespace qinghe
