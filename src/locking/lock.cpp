// The lock folder. See lock.h for its states and rules.
#include "locking/lock.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>

#include "locking/take_rule.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/temporary_files.h"
#include "platform/transient_retry.h"
#include "platform/working_folder.h"

namespace qinghe::locking {

namespace {

// An owner line is some 40 bytes; anything much longer is no owner line, and
// is never read whole.
constexpr std::size_t OWNER_LINE_LIMIT = 1024;
std::atomic<unsigned long> asideCounter{0};

std::string ownerPathOf(const std::string& lockPath) { return lockPath + "/" + OWNER_FILE; }

// The holder an owner line names: "HOST PID TOKEN\n".
struct Holder {
  std::string host;
  long pid = 0;
};

std::optional<Holder> parseOwnerLine(std::string_view line) {
  const std::size_t hostEnd = line.find(' ');
  if (hostEnd == std::string_view::npos || hostEnd == 0 || !line.ends_with('\n')) return std::nullopt;
  Holder holder;
  holder.host = std::string(line.substr(0, hostEnd));
  const char* const end = line.data() + line.size();
  const auto [after, error] = std::from_chars(line.data() + hostEnd + 1, end, holder.pid);
  if (error != std::errc() || after == end || *after != ' ' || holder.pid <= 0) return std::nullopt;
  return holder;
}

// One look at the name of the lock: what stands there, reduced to what tells
// one state from another. Nothing in it is compared with this computer's
// clock; a time in it (of an entry that is no lock folder) is only ever
// compared with the same entry's time at another look.
struct Look {
  platform::EntryType type = platform::EntryType::Missing;
  std::string state;
  // The holder, when the state is a lock folder with a well-formed owner line.
  std::optional<Holder> holder;
  // Why the entry cannot be what a lock folder is, for messages.
  platform::Status oddness;
  // Why the name could not even be looked at.
  platform::Status unreachable;
  // A lock folder without its owner file (empty) or with an owner file that
  // holds no whole line (incomplete), and when the file server made that.
  bool empty = false;
  bool incomplete = false;
  std::int64_t modifiedNanoseconds = 0;
};

Look lookAt(platform::FileSystem& fs, const std::string& path) {
  Look look;
  platform::EntryInfo info;
  const platform::Status inspected = fs.inspectEntry(path, &info);
  if (!inspected.ok()) {
    // Not even looking works (a folder on the way without access).
    look.unreachable = inspected;
    return look;
  }
  look.type = info.type;
  switch (info.type) {
    case platform::EntryType::Missing: return look;
    case platform::EntryType::Folder: {
      std::string content;
      const platform::Status read = fs.readSmallFile(ownerPathOf(path), OWNER_LINE_LIMIT, &content);
      if (read.ok()) {
        look.state = "folder " + content;
        look.holder = parseOwnerLine(content);
        // An owner file without a whole line: its taker was ended or stopped
        // between creating it and writing the line.
        platform::EntryInfo owner;
        if (!look.holder && fs.inspectEntry(ownerPathOf(path), &owner).ok()) {
          look.incomplete = true;
          look.modifiedNanoseconds = owner.modifiedNanoseconds;
        }
      } else if (read.kind() == platform::ErrorKind::NotFound) {
        look.state = "folder without owner line";
        look.empty = true;
        look.modifiedNanoseconds = info.modifiedNanoseconds;
      } else {
        // Told apart by kind and OS error, not by the path in the words: the
        // same state moved aside must look the same.
        look.state = "folder without owner line: " + std::to_string(static_cast<int>(read.kind())) + " " +
                     std::to_string(read.osError());
        if (read.kind() != platform::ErrorKind::NotFound) look.oddness = read;
      }
      return look;
    }
    case platform::EntryType::File:
    case platform::EntryType::Link:
    case platform::EntryType::Special:
      // Never opened: a pipe or device would block or flood the reader, and
      // no content of such an entry is an owner line.
      look.state = "entry " + std::to_string(static_cast<int>(info.type)) + " " + std::to_string(info.size) + " " +
                   std::to_string(info.modifiedNanoseconds);
      look.oddness =
          platform::Status::failure(info.type == platform::EntryType::File ? platform::ErrorKind::AlreadyExists
                                                                           : platform::ErrorKind::NotRegularFile,
                                    0, path);
      return look;
  }
  return look;
}

// True when the look names a holder on this computer whose process is gone.
bool holderIsGone(const Look& look) {
  return look.holder && look.holder->host == platform::hostName() && !platform::processIsRunning(look.holder->pid);
}

// Removes a lock folder (or what stood at its name) that is no one's any more,
// now at `path`, with the files its holder staged in it and any client's copy
// of a removed file in it (of the owner file that a waiter was reading).
platform::Status removeLockEntry(platform::FileSystem& fs, const std::string& path, platform::EntryType type) {
  if (type != platform::EntryType::Folder) return fs.removeFile(path);
  std::vector<std::string> names;
  if (fs.getFilesInDirectory(path, &names).ok()) {
    for (const std::string& name : names) {
      if (platform::isClientsCopyOfARemovedFile(name) || platform::isTemporaryFileName(name))
        (void)fs.removeFile(path + "/" + name);
    }
  }
  platform::Status owner = fs.removeFile(ownerPathOf(path));
  // An owner that is an empty folder goes too; one holding anything stays.
  if (!owner.ok() && owner.kind() != platform::ErrorKind::NotFound) owner = fs.removeDirectory(ownerPathOf(path));
  if (!owner.ok() && owner.kind() != platform::ErrorKind::NotFound) return owner;
  return fs.removeDirectory(path);
}

// Whether the folder at `path` holds nothing but an owner file and files its
// holder staged, so that removing it removes nothing but a lock.
platform::Status checkRemovable(platform::FileSystem& fs, const std::string& path, platform::EntryType type) {
  if (type != platform::EntryType::Folder) return {};
  std::vector<std::string> names;
  platform::Status listed = fs.getFilesInDirectory(path, &names);
  if (!listed.ok()) return listed;
  for (const std::string& name : names) {
    if (name != OWNER_FILE && !platform::isClientsCopyOfARemovedFile(name) && !platform::isTemporaryFileName(name)) {
      return platform::Status::failure(platform::ErrorKind::AlreadyExists, 0, path + "/" + name);
    }
  }
  return {};
}

std::string asidePathFor(const std::string& lockPath) {
  return platform::folderOf(lockPath) + "/" +
         platform::temporaryFileName(LOCK_ASIDE_STEM, platform::hostName(), platform::currentProcessId(),
                                     asideCounter++);
}

// Whether the owner entry of the lock folder at `path` goes with it: an owner
// that is a folder holding anything is no lock's, and what it holds is never
// removed. Anything else is found out by the removal itself.
platform::Status checkOwnerRemovable(platform::FileSystem& fs, const std::string& path) {
  const std::string owner = ownerPathOf(path);
  platform::EntryInfo info;
  std::vector<std::string> names;
  if (!fs.inspectEntry(owner, &info).ok() || info.type != platform::EntryType::Folder ||
      !fs.getFilesInDirectory(owner, &names).ok() || names.empty()) {
    return {};
  }
  return platform::Status::failure(platform::ErrorKind::AlreadyExists, 0, owner + "/" + names.front());
}

// Breaks the abandoned lock at `path`, judged in the state `judged`. Moving it
// aside first makes one breaker win; what it moved is removed only when it is
// still the state judged, and is moved back otherwise (another breaker came
// first and a new holder took the lock meanwhile). NotFound when nothing was
// broken because the lock was released or changed since it was judged; a
// failure naming the entry when it cannot be removed safely.
platform::Status breakLock(platform::FileSystem& fs, const std::string& path, const Look& judged) {
  // A folder gone (or no folder any more) since the look was released.
  platform::Status status = checkRemovable(fs, path, judged.type);
  if (status.ok() && judged.type == platform::EntryType::Folder) status = checkOwnerRemovable(fs, path);
  if (!status.ok()) return status;
  const std::string aside = asidePathFor(path);
  status = fs.renameEntry(path, aside);
  if (status.kind() == platform::ErrorKind::NotFound) return status;
  if (!status.ok()) return platform::Status::failure(status.kind(), status.osError(), path);
  const Look moved = lookAt(fs, aside);
  if (moved.state != judged.state) {
    (void)fs.renameEntry(aside, path);
    return platform::Status::failure(platform::ErrorKind::NotFound, 0, path);
  }
  status = removeLockEntry(fs, aside, moved.type);
  if (!status.ok()) {
    // A lock folder with its owner line, which holds nothing but what its
    // holder put there, stays aside for a later start to remove: its holder
    // may hold a file in it open (a network client then refuses to remove
    // the folder), and the lock's name is free already. What else cannot be
    // removed goes back to its name, so that it is judged there again rather
    // than hidden under a temporary name.
    if (moved.holder) return {};
    (void)fs.renameEntry(aside, path);
    return platform::Status::failure(status.kind(), status.osError(), path);
  }
  return {};
}

// Makes the lock folder and writes the owner line in it. The folder is this
// taker's alone; a line that cannot be written there (a full disk) ends the
// try, and the folder goes again. A folder that is gone was broken as empty
// while this taker stood still: it waits on. `*written` is the write's status
// when the folder was made.
platform::Status makeLock(platform::FileSystem& fs, const std::string& path, const std::string& ownerLine,
                          platform::Status* written) {
  const platform::Status made = fs.createDirectory(path);
  if (!made.ok()) return made;
  *written = platform::createExclusiveFile(fs, ownerPathOf(path), ownerLine);
  if (!written->ok() && written->kind() != platform::ErrorKind::NotFound) (void)fs.removeDirectory(path);
  return made;
}

Sighting sightingOf(const Look& look) {
  Sighting sighting;
  sighting.unreachable = look.unreachable;
  sighting.missing = look.unreachable.ok() && look.type == platform::EntryType::Missing;
  sighting.state = look.state;
  sighting.holding = look.holder.has_value();
  sighting.holderGone = holderIsGone(look);
  sighting.empty = look.empty;
  sighting.incomplete = look.incomplete;
  sighting.modifiedNanoseconds = look.modifiedNanoseconds;
  return sighting;
}

void tell(const Options& options, Event event, const std::string& path) {
  if (options.observer) options.observer(event, path);
}

}  // namespace

namespace {
std::atomic<std::int64_t> breakAfterSeconds{BREAK_AFTER_SECONDS};
}  // namespace

std::int64_t breakAfterSecondsSetting() { return breakAfterSeconds.load(std::memory_order_relaxed); }

void setBreakAfterSeconds(std::int64_t seconds) {
  if (seconds >= 1 && seconds <= BREAK_AFTER_SECONDS) breakAfterSeconds.store(seconds, std::memory_order_relaxed);
}

Lock::~Lock() { release(); }

platform::Status Lock::take(const std::string& path, const Options& options, Lock* lock) {
  lock->release();
  platform::FileSystem& fs = options.fileSystem;
  platform::MonotonicClock& clock = *options.clock;
  const std::string ownerLine =
      platform::hostName() + " " + std::to_string(platform::currentProcessId()) + " " + platform::randomToken() + "\n";
  // In place before the lock can exist, so that a signal that ends the
  // program the moment after it is taken still removes it.
  auto removal = std::make_unique<platform::RemovalOnSignal>(ownerPathOf(path), ownerLine, path);
  std::unique_ptr<platform::FolderWatch> watch;
  TakeRule rule(path, options.breakAfterSeconds * 1000, clock.milliseconds());
  for (;;) {
    platform::Status written;
    const platform::Status made = makeLock(fs, path, ownerLine, &written);
    if (made.ok() && written.ok()) {
      lock->fs_ = &fs;
      lock->path_ = path;
      lock->ownerLine_ = ownerLine;
      lock->clock_ = &clock;
      lock->removalOnSignal_ = std::move(removal);
      return {};
    }
    Look look;
    Decision next;
    if (made.ok() && written.kind() != platform::ErrorKind::AlreadyExists &&
        written.kind() != platform::ErrorKind::NotFound) {
      next = rule.lineNotWritten(written, clock.milliseconds());
    } else {
      const std::int64_t now = clock.milliseconds();
      look = lookAt(fs, path);
      next = rule.seen(made, sightingOf(look), now);
    }
    // Follows the rule until it says to try again.
    for (bool deciding = true; deciding;) {
      if (next.tellWaiting) tell(options, Event::Waiting, path);
      if (next.tellBroken) tell(options, Event::Broken, path);
      deciding = false;
      switch (next.step) {
        case Step::TryAgain: break;
        case Step::Sleep: clock.sleep(next.milliseconds); break;
        case Step::Watch: watch = fs.watchFolder(platform::folderOf(path)); break;
        case Step::Wait:
          if (watch) {
            clock.waitForChange(*watch, next.milliseconds);
          } else {
            clock.sleep(next.milliseconds);
          }
          break;
        case Step::AskServerTime: {
          std::int64_t serverNow = 0;
          const bool learned = platform::serverTimeNow(fs, platform::folderOf(path), LOCK_PROBE_STEM, &serverNow).ok();
          next = rule.serverTimeLearned(learned ? std::optional<std::int64_t>(serverNow) : std::nullopt);
          deciding = true;
          break;
        }
        case Step::RemoveEmpty:
          next = rule.removed(fs.removeDirectory(path).ok());
          deciding = true;
          break;
        case Step::BreakIncomplete:
          next = rule.removed(breakLock(fs, path, look).ok());
          deciding = true;
          break;
        case Step::Break: {
          const platform::Status broken = breakLock(fs, path, look);
          next = rule.broken(broken, clock.milliseconds());
          deciding = true;
          break;
        }
        case Step::GiveUp: tell(options, Event::GaveUp, path); return next.status;
      }
    }
  }
}

bool Lock::isStillHeld() const {
  if (!held()) return false;
  std::string content;
  platform::TransientRetry retry(*clock_);
  for (;;) {
    const platform::Status read = fs_->readSmallFile(ownerPathOf(path_), OWNER_LINE_LIMIT, &content);
    if (read.ok()) return content == ownerLine_;
    // An I/O error says nothing about the lock: asked again while it may pass.
    if (!retry.again(read)) return false;
  }
}

void Lock::release() {
  if (!held()) return;
  // The removal on a signal stays in place until the lock is gone: it removes
  // only a lock that still holds this holder's line.
  const std::unique_ptr<platform::RemovalOnSignal> removal = std::move(removalOnSignal_);
  const bool mine = isStillHeld();
  const std::string path = std::exchange(path_, {});
  const std::string ownerLine = std::exchange(ownerLine_, {});
  if (!mine) return;
  std::string content;
  // Moved aside in one step, the name is free at once, whenever this process
  // ends afterwards: a lock folder left under its temporary name is removed
  // at a later start. Where moving fails (a network folder while a waiter has
  // the owner file open), the folder is emptied and removed in place.
  const std::string aside = asidePathFor(path);
  std::string at = path;
  if (fs_->renameEntry(path, aside).ok()) {
    if (!fs_->readSmallFile(ownerPathOf(aside), OWNER_LINE_LIMIT, &content).ok() || content != ownerLine) {
      // Broken and taken by another in between: that holding goes back.
      (void)fs_->renameEntry(aside, path);
      return;
    }
    at = aside;
  }
  // Removing the owner file or the folder can fail for a moment on a network
  // folder while a waiter has the owner file open (SMB answers "busy").
  platform::TransientRetry retry(*clock_, platform::REMOVAL_TRIES);
  for (;;) {
    const platform::Status removed = removeLockEntry(*fs_, at, platform::EntryType::Folder);
    if (removed.ok() || removed.kind() == platform::ErrorKind::NotFound || !retry.again(removed)) return;
  }
}

int removeAbandonedLockFolders(platform::FileSystem& fs, const std::string& folder,
                               const std::vector<std::string>& names, platform::ServerTimeOfPass* serverTimeOfPass) {
  platform::ServerTimeOfPass ownServerTime(fs, folder, LOCK_PROBE_STEM);
  platform::ServerTimeOfPass& serverTime = serverTimeOfPass != nullptr ? *serverTimeOfPass : ownServerTime;
  int removed = 0;
  for (const std::string& name : names) {
    if (name.empty() || name[0] != '.') continue;
    const std::optional<platform::TemporaryFileWriter> writer = platform::temporaryFileWriter(name, LOCK_ASIDE_STEM);
    if (!writer) continue;
    const std::string path = folder + "/" + name;
    if (!platform::writerIsGone(fs, path, *writer, serverTime)) continue;
    platform::EntryInfo info;
    if (!fs.inspectEntry(path, &info).ok() || info.type == platform::EntryType::Missing) continue;
    if (checkRemovable(fs, path, info.type).ok() && removeLockEntry(fs, path, info.type).ok()) ++removed;
  }
  return removed;
}

}  // namespace qinghe::locking
