#include "papers/folder_lock.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace qinghe {

namespace {

// Held while a stale lock is broken, so that only one session breaks it.
constexpr const char* BREAK_LOCK_FILE = ".lock-break";
// Waits between tries grow to this, so that a waiting session costs little.
constexpr int LONGEST_WAIT_MS = 50;

// What a lock file says about its holder: "HOST PID SECONDS TOKEN\n".
struct LockHolder {
  std::string host;
  long pid = 0;
  std::int64_t seconds = 0;
};

std::string describeHolder(const std::string& token) {
  return platform::hostName() + " " + std::to_string(platform::currentProcessId()) + " " +
         std::to_string(platform::currentTimeSeconds()) + " " + token + "\n";
}

std::optional<LockHolder> parseHolder(std::string_view content) {
  LockHolder holder;
  const std::size_t hostEnd = content.find(' ');
  if (hostEnd == std::string_view::npos || hostEnd == 0) return std::nullopt;
  holder.host = std::string(content.substr(0, hostEnd));
  const char* at = content.data() + hostEnd + 1;
  const char* const end = content.data() + content.size();
  auto parsed = std::from_chars(at, end, holder.pid);
  if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != ' ') return std::nullopt;
  parsed = std::from_chars(parsed.ptr + 1, end, holder.seconds);
  if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != ' ') return std::nullopt;
  return holder;
}

// True when the lock file at `path`, holding `content`, has no live holder: its
// process on this host is gone, or it is older than any real holding. Its age
// is the younger of what its holder wrote and what the file system says, so
// that a clock of another host that runs behind cannot make a fresh lock look
// old. A file this program did not write is judged by its age alone.
bool isStale(const std::string& path, const std::string& content) {
  const std::int64_t now = platform::currentTimeSeconds();
  const std::optional<LockHolder> holder = parseHolder(content);
  if (holder && holder->host == platform::hostName() && !platform::processIsRunning(holder->pid)) return true;
  std::int64_t modified = 0;
  const bool knowsModified = platform::modificationTime(path, &modified).ok();
  const bool oldByFile = !knowsModified || now - modified > FOREIGN_LOCK_TIMEOUT_SECONDS;
  const bool oldByHolder = !holder || now - holder->seconds > FOREIGN_LOCK_TIMEOUT_SECONDS;
  return oldByFile && oldByHolder && (knowsModified || holder);
}

// Removes the lock file at `lockPath` when it still holds `staleContent`,
// under the break lock, so that of several sessions that found the same stale
// lock only one removes it and none removes the fresh lock of another.
void breakStaleLock(const std::string& folder, const std::string& lockPath, const std::string& staleContent,
                    const std::string& holderText) {
  const std::string breakPath = folder + "/" + BREAK_LOCK_FILE;
  const platform::Status taken = platform::createFile(breakPath, FOLDER_LOCK_TEMPORARY_STEMS[1], holderText);
  if (!taken.ok()) {
    // A breaker that died while breaking leaves its break lock; it is judged
    // like any lock. Removing it races only with another session doing the
    // same in the same instant.
    std::string breakContent;
    if (taken.kind() == platform::ErrorKind::AlreadyExists && platform::readRegularFile(breakPath, &breakContent).ok() &&
        isStale(breakPath, breakContent)) {
      (void)platform::removeFile(breakPath);
    }
    return;
  }
  std::string current;
  if (platform::readRegularFile(lockPath, &current).ok() && current == staleContent) (void)platform::removeFile(lockPath);
  (void)platform::removeFile(breakPath);
}

std::string newToken() {
  unsigned char bytes[8] = {};
  std::uint64_t value = 0;
  if (platform::fillRandomBytes(bytes, sizeof bytes)) {
    for (const unsigned char byte : bytes) value = value << 8 | byte;
  } else {
    value = platform::fineClockTicks() ^ static_cast<std::uint64_t>(platform::currentProcessId());
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

FolderLock::FolderLock(std::string folder) : folder_(std::move(folder)), token_(newToken()) {
  const std::string lockPath = folder_ + "/" + FOLDER_LOCK_FILE;
  int waitMs = 1;
  for (;;) {
    const std::string holderText = describeHolder(token_);
    status_ = platform::createFile(lockPath, FOLDER_LOCK_TEMPORARY_STEMS[0], holderText);
    if (status_.ok()) {
      held_ = true;
      holderText_ = holderText;
      return;
    }
    std::string content;
    const platform::Status read = platform::readRegularFile(lockPath, &content);
    // A missing folder or one without write access cannot be locked; the
    // caller goes on and meets the same failure when it saves. A network file
    // system may answer a taken name with another error than "exists" (sshfs
    // says "not permitted"): while a lock file stands there, it is taken.
    if (status_.kind() != platform::ErrorKind::AlreadyExists && !read.ok()) return;
    if (read.ok() && isStale(lockPath, content)) {
      breakStaleLock(folder_, lockPath, content, holderText);
    } else if (!read.ok() && read.kind() != platform::ErrorKind::NotFound) {
      // Something that is no file, or cannot be read, stands at the lock's name:
      // no session can ever hold this lock, so none waits for it.
      status_ = read;
      return;
    }
    platform::sleepMilliseconds(waitMs);
    waitMs = waitMs * 2 > LONGEST_WAIT_MS ? LONGEST_WAIT_MS : waitMs * 2;
  }
}

FolderLock::~FolderLock() {
  if (!held_) return;
  // Removed only while it is still this session's own: a lock that was broken
  // meanwhile (held far too long) may belong to another session by now.
  const std::string lockPath = folder_ + "/" + FOLDER_LOCK_FILE;
  std::string content;
  if (platform::readRegularFile(lockPath, &content).ok() && content == holderText_) (void)platform::removeFile(lockPath);
}

}  // namespace qinghe
