#include "papers/paper_store.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>

#include "papers/folder_lock.h"
#include "formats/paper_format.h"
#include "formats/recent_papers_format.h"
#include "locking/lock.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/temporary_files.h"
#include "platform/transient_retry.h"

namespace qinghe {

namespace {

// The stem of a paper's temporary name: ".paper.HOST.PID.N.tmp" ends in ".tmp",
// so the reader never takes it for a paper.
constexpr std::string_view PAPER_TEMPORARY_STEM = "paper";
// The stem of the record's temporary name while it is staged in the lock folder.
constexpr std::string_view RECENT_PAPERS_STEM = "recent-papers";
// The stem of the name that something other than a file standing at the
// record's name is moved aside to.
constexpr std::string_view RECENT_PAPERS_SET_ASIDE_STEM = "recent-papers-set-aside";
std::atomic<unsigned long> setAsideCounter{0};

}  // namespace

namespace {

std::string recentPapersPath(const std::string& folder) { return folder + "/" + RECENT_PAPERS_FILE; }

// Reads the record of `folder`. NotFound when there is none; Other when the
// file is not a record this program wrote.
platform::Status readRecentPapers(platform::FileSystem& fs, const std::string& folder, RecentPapers* recent) {
  *recent = RecentPapers{};
  std::string content;
  const std::string path = recentPapersPath(folder);
  platform::Status status = fs.readSmallFile(path, RECENT_PAPERS_LIMIT, &content);
  if (!status.ok()) return status;
  if (!parseRecentPapers(content, recent)) return platform::Status::failure(platform::ErrorKind::Other, 0, path);
  return {};
}

// Writes the record anew where none stands (it is removed before each save),
// in place, under the lock: a reader that finds it part-written misses its
// last line and lists the folder. The old record may still stand although its
// removal was reported done: another process held it open (Windows, and wine,
// remove such a file only when it is closed), and until then every program
// reads it, which would tell the next session that nothing new was saved. A
// record with a new token goes over it then, so that every session lists the
// folder once; the failure returned makes the writer list it too.
platform::Status writeRecentPapers(platform::FileSystem& fs, const std::string& folder, const RecentPapers& recent) {
  const std::string path = recentPapersPath(folder);
  const platform::Status status = platform::createFileInPlace(
      fs, path, formatRecentPapers(recent), platform::FileAccess::Default, platform::Durability::Volatile);
  if (status.kind() != platform::ErrorKind::AlreadyExists) return status;
  const platform::Status overwritten = fs.overwriteFileInPlace(
      path, formatRecentPapers(RecentPapers{platform::randomToken(), 0, {}}), platform::Durability::Volatile);
  // Gone meanwhile, once that process closed it: no record stands either.
  if (!overwritten.ok() && overwritten.kind() != platform::ErrorKind::NotFound) return overwritten;
  return status;
}

// Removes the record. A network client may refuse for a moment while another
// session reads it (busy); that passes within milliseconds. A record that is
// no file (a folder, a pipe someone put under its name) cannot be removed as
// one: it is moved aside under a name of its own, left as it is, so that the
// record can be written anew and nothing of what stood there is lost.
platform::Status removeRecentPapers(platform::FileSystem& fs, const std::string& folder,
                                    platform::MonotonicClock& clock) {
  platform::TransientRetry retry(clock);
  for (;;) {
    const platform::Status status = fs.removeFile(recentPapersPath(folder));
    if (status.ok() || status.kind() == platform::ErrorKind::NotFound) return {};
    if (retry.again(status)) continue;
    platform::EntryInfo info;
    if (fs.inspectEntry(recentPapersPath(folder), &info).ok() && info.type != platform::EntryType::File &&
        info.type != platform::EntryType::Link && info.type != platform::EntryType::Missing) {
      const std::string aside = folder + "/" +
                                platform::temporaryFileName(RECENT_PAPERS_SET_ASIDE_STEM, platform::hostName(),
                                                            platform::currentProcessId(), setAsideCounter++);
      const platform::Status moved = fs.renameEntry(recentPapersPath(folder), aside);
      if (moved.ok() || moved.kind() == platform::ErrorKind::NotFound) return {};
    }
    return status;
  }
}

// Stages `content` in the folder lock's own folder, to be published through
// the lock (see locking/lock.h, "Publishing through the lock"), and then
// checks that the lock is still held: Busy, naming the lock, when it is not,
// and nothing stays staged.
platform::Status stageAsHolder(platform::FileSystem& fs, const locking::Lock& lock, std::string_view stem,
                               std::string_view content, platform::Durability durability,
                               platform::StagedFile* staged) {
  const platform::Status status = platform::StagedFile::stage(fs, lock.stagingFolder(), stem, content,
                                                              platform::FileAccess::Default, durability, staged);
  if (!status.ok()) return status;
  if (!lock.isStillHeld()) {
    *staged = platform::StagedFile{};
    return platform::Status::failure(platform::ErrorKind::Busy, 0, lock.path());
  }
  return {};
}

// Writes the record that goes on from the one this session followed, as a
// holder of the folder's lock: staged in the lock folder, checked, and moved
// over the record's name through the lock (see locking/lock.h, "Publishing
// through the lock"), so that a session that lost its lock while it was
// stopped can never put its record over the one the next holder wrote. A
// record that cannot be moved there (a client that calls the old record busy
// while another process still holds it open after its removal) is written
// over with a fresh token, so that every session lists the folder once; the
// failure returned makes the writer list it too.
platform::Status publishRecentPapers(platform::FileSystem& fs, const std::string& folder, const locking::Lock& lock,
                                     const RecentPapers& recent) {
  const std::string path = recentPapersPath(folder);
  platform::StagedFile staged;
  platform::Status status =
      stageAsHolder(fs, lock, RECENT_PAPERS_STEM, formatRecentPapers(recent), platform::Durability::Volatile, &staged);
  if (!status.ok()) return status;
  status = staged.publishReplacing(path);
  if (status.ok() || status.kind() == platform::ErrorKind::NotFound) return status;
  const platform::Status overwritten = fs.overwriteFileInPlace(
      path, formatRecentPapers(RecentPapers{platform::randomToken(), 0, {}}), platform::Durability::Volatile);
  if (!overwritten.ok() && overwritten.kind() != platform::ErrorKind::NotFound) return overwritten;
  return status;
}

void addQuestionsOf(const std::string& content, QuestionSet& into) {
  splitPaperLines(content, true, [&into](std::string_view line) {
    if (const std::optional<std::string_view> text = questionTextOfLine(line)) into.insert(*text);
  });
}

}  // namespace

PaperReadOutcome outcomeOfPaperRead(const platform::Status& status) {
  if (status.ok() || status.kind() == platform::ErrorKind::NotRegularFile) return PaperReadOutcome::Counted;
  if (status.kind() == platform::ErrorKind::NotFound) return PaperReadOutcome::Vanished;
  return PaperReadOutcome::Unreadable;
}

namespace {

// Reads one paper. A paper that cannot be read goes among the unreadable ones,
// to be tried again (and reported, the first time, through *unreadable); one
// that vanished or is no regular file is passed by for good. Lines read before
// a read error count. A file over MAX_HISTORY_FILE_BYTES is not read at all
// (TooLarge): it is unreadable.
void readOnePaper(platform::FileSystem& fs, const std::string& folder, const std::string& name, std::string& content,
                  QuestionSet& into, PapersRead& read, std::vector<UnreadablePaper>* unreadable, bool reported) {
  const platform::Status status = fs.readRegularFile(folder + "/" + name, MAX_HISTORY_FILE_BYTES, &content);
  addQuestionsOf(content, into);
  const PaperReadOutcome outcome = outcomeOfPaperRead(status);
  if (outcome == PaperReadOutcome::Counted) {
    read.insert(name);
    return;
  }
  if (outcome == PaperReadOutcome::Vanished) return;
  if (!reported) {
    read.unreadable.push_back(name);
    if (unreadable != nullptr) unreadable->push_back({name, status});
  }
}

// Reads the paper files among `names`, the entries of `folder`, that are not
// in `read` yet.
void readPapersAmong(platform::FileSystem& fs, const std::string& folder, const std::vector<std::string>& names,
                     QuestionSet& into, PapersRead& read, std::vector<UnreadablePaper>* unreadable) {
  std::string content;
  for (const std::string& name : names) {
    // Looked up before it is inserted: a reread finds nearly every name known.
    if (!isPaperFileName(name) || read.contains(name)) continue;
    if (std::find(read.unreadable.begin(), read.unreadable.end(), name) != read.unreadable.end()) continue;
    readOnePaper(fs, folder, name, content, into, read, unreadable, false);
  }
}

// Reads the papers among `names`, the names the record of recent saves gives,
// whether or not they were read before: a recorded save may have taken the
// name of a paper that was read and then removed (see replacePaper). A paper
// waiting among the unreadable ones is left to retryUnreadable.
void readRecordedPapers(platform::FileSystem& fs, const std::string& folder, const std::vector<std::string>& names,
                        QuestionSet& into, PapersRead& read, std::vector<UnreadablePaper>* unreadable) {
  std::string content;
  for (const std::string& name : names) {
    if (!isPaperFileName(name)) continue;
    if (std::find(read.unreadable.begin(), read.unreadable.end(), name) != read.unreadable.end()) continue;
    readOnePaper(fs, folder, name, content, into, read, unreadable, false);
  }
}

// Tries again the papers that could not be read before; those read now count.
void retryUnreadable(platform::FileSystem& fs, const std::string& folder, QuestionSet& into, PapersRead& read) {
  if (read.unreadable.empty()) return;
  std::vector<std::string> waiting;
  waiting.swap(read.unreadable);
  std::string content;
  for (const std::string& name : waiting) {
    if (read.contains(name)) continue;
    readOnePaper(fs, folder, name, content, into, read, nullptr, true);
    if (!read.contains(name)) read.unreadable.push_back(name);
  }
}

}  // namespace

platform::Status readNewPapers(platform::FileSystem& fs, const std::string& folder, QuestionSet& into, PapersRead& read,
                               bool listAnyway, std::vector<UnreadablePaper>* unreadable,
                               platform::MonotonicClock& clock) {
  retryUnreadable(fs, folder, into, read);
  RecentPapers recent;
  const platform::Status recorded = readRecentPapers(fs, folder, &recent);
  // No record (a save is between removing and writing it, or failed there):
  // only a listing tells what is new.
  const bool known = recorded.ok();
  const std::uint64_t saved = recent.count - read.recordCount;
  const bool followable = !listAnyway && known && read.followed && recent.token == read.recordToken &&
                          recent.count >= read.recordCount && saved <= recent.names.size();
  if (followable) {
    // The names of the saves since, the last `saved` of the record.
    const std::vector<std::string> since(recent.names.end() - static_cast<std::ptrdiff_t>(saved), recent.names.end());
    readRecordedPapers(fs, folder, since, into, read, unreadable);
  } else {
    // Recorded papers read before are read again (a name may have been taken
    // anew); the listing reads the others.
    std::vector<std::string> listing;
    if (platform::Status listed = fs.getFilesInDirectory(folder, &listing); !listed.ok()) return listed;
    std::vector<std::string> again;
    for (const std::string& name : recent.names) {
      if (read.contains(name)) again.push_back(name);
    }
    readPapersAmong(fs, folder, listing, into, read, unreadable);
    readRecordedPapers(fs, folder, again, into, read, unreadable);
    // The papers of the record are read by name as well: a network client's
    // cached listing may not show them yet.
    readPapersAmong(fs, folder, recent.names, into, read, unreadable);
  }
  if (listAnyway) {
    // The lock was broken: its holder may have saved a paper it never
    // recorded. A new record makes every other session list the folder once.
    recent = RecentPapers{platform::randomToken(), 0, {}};
    read.followed = removeRecentPapers(fs, folder, clock).ok() && writeRecentPapers(fs, folder, recent).ok();
  } else {
    read.followed = known;
  }
  read.recordToken = recent.token;
  read.recordCount = recent.count;
  return {};
}

std::vector<std::string> startFollowingRecentPapers(platform::FileSystem& fs, const std::string& folder,
                                                    PapersRead& read) {
  // The record is read before the listing: a paper saved in between is in
  // the listing or among the saves that the record will name next.
  RecentPapers recent;
  const platform::Status recorded = readRecentPapers(fs, folder, &recent);
  read.followed = recorded.ok();
  read.recordToken = recent.token;
  read.recordCount = recent.count;
  return std::move(recent.names);
}

void readPapersNamed(platform::FileSystem& fs, const std::string& folder, const std::vector<std::string>& names,
                     QuestionSet& into, PapersRead& read, std::vector<UnreadablePaper>* unreadable) {
  readPapersAmong(fs, folder, names, into, read, unreadable);
}

void removeAbandonedPaperFiles(platform::FileSystem& fs, const std::string& folder,
                               const std::vector<std::string>& names) {
  // One listing, three kinds of left-over: the file server's time, where a
  // left-over of another computer needs it, is asked once for all three.
  platform::ServerTimeOfPass serverTime(fs, folder, locking::LOCK_PROBE_STEM);
  platform::removeAbandonedTemporaryFiles(fs, folder, names, PAPER_TEMPORARY_STEM, &serverTime);
  platform::removeAbandonedTemporaryFiles(fs, folder, names, locking::LOCK_PROBE_STEM, &serverTime);
  locking::removeAbandonedLockFolders(fs, folder, names, &serverTime);
}

namespace {

// Gives the staged paper the first free name of `localTime` in `folder`: a
// taken name (two papers in one second, a clock set back) moves the paper on
// to the next sequence number; an existing paper is never replaced.
// `avoid` is a name not to take although it may be free.
platform::Status publishPaper(platform::StagedFile& staged, const std::string& folder, const std::tm& localTime,
                              std::string* savedPath, std::string_view avoid = {}) {
  for (int sequence = 1;; ++sequence) {
    const std::string path = folder + "/" + paperFileName(localTime, sequence);
    if (path == avoid && sequence < INT_MAX) continue;
    const platform::Status status = staged.publishAsNewUnderLock(path);
    if (status.ok()) {
      if (savedPath != nullptr) *savedPath = path;
      return status;
    }
    if (status.kind() != platform::ErrorKind::AlreadyExists || sequence == INT_MAX) return status;
  }
}

// savePaper as a holder of the folder's lock: the paper is staged in the lock
// folder and published through the lock (see locking/lock.h), so that a
// session that lost its lock while it was stopped publishes nothing. Busy,
// naming the lock, when the lock was found lost after staging; a paper staged
// before the loss is gone with the lock folder (NotFound).
platform::Status savePaperAsHolder(platform::FileSystem& fs, const std::string& folder, const locking::Lock& lock,
                                   const std::tm& localTime, const std::vector<std::string>& questions,
                                   std::string* savedPath, std::string_view avoid) {
  platform::StagedFile staged;
  const platform::Status status =
      stageAsHolder(fs, lock, PAPER_TEMPORARY_STEM, formatPaper(questions), platform::Durability::Flushed, &staged);
  if (!status.ok()) return status;
  return publishPaper(staged, folder, localTime, savedPath, avoid);
}

}  // namespace

platform::Status savePaper(platform::FileSystem& fs, const std::string& folder, const std::tm& localTime,
                           const std::vector<std::string>& questions, std::string* savedPath) {
  platform::StagedFile staged;
  const platform::Status status =
      platform::StagedFile::stage(fs, folder, PAPER_TEMPORARY_STEM, formatPaper(questions),
                                  platform::FileAccess::Default, platform::Durability::Flushed, &staged);
  if (!status.ok()) return status;
  return publishPaper(staged, folder, localTime, savedPath);
}

}  // namespace qinghe

namespace qinghe {

namespace {

// saveNewPaper, never under the name `avoid`.
platform::Status saveRecordedPaper(platform::FileSystem& fs, const std::string& folder, const locking::Lock& lock,
                                   const std::tm& localTime, const std::vector<std::string>& questions,
                                   PapersRead& read, std::string* savedPath, platform::MonotonicClock& clock,
                                   std::string_view avoid) {
  RecentPapers recent;
  const platform::Status recorded = readRecentPapers(fs, folder, &recent);
  // Followed up to now (the reread under this lock saw this very record), the
  // record goes on; otherwise, or when it is unreadable, a new one begins.
  const bool goesOn =
      recorded.ok() && read.followed && recent.token == read.recordToken && recent.count == read.recordCount;
  if (!goesOn) recent = RecentPapers{platform::randomToken(), 0, {}};
  // The record goes before the paper comes: a paper is never in the folder
  // while the record says nothing new, whatever fails or ends the program
  // afterwards; without a record, other sessions list the folder. Removing
  // it needs no lock: a session that lost its lock and removes the record the
  // next holder wrote only makes the others list the folder.
  platform::Status status = removeRecentPapers(fs, folder, clock);
  if (!status.ok()) return status;
  read.followed = false;
  std::string path;
  status = savePaperAsHolder(fs, folder, lock, localTime, questions, &path, avoid);
  if (!status.ok()) return status;
  if (savedPath != nullptr) *savedPath = path;
  const std::string name = path.substr(folder.size() + 1);
  // Its questions are in the history already; the next reread passes it by.
  read.insert(name);
  ++recent.count;
  recent.names.push_back(name);
  if (recent.names.size() > RECENT_PAPERS_KEPT) {
    recent.names.erase(recent.names.begin(), recent.names.end() - static_cast<std::ptrdiff_t>(RECENT_PAPERS_KEPT));
  }
  // The reread under this lock has brought this session up to date, so it
  // follows the record it writes, old or new. A record that cannot be written
  // (the lock lost since the paper was published, too) only makes the
  // sessions list the folder.
  read.followed = publishRecentPapers(fs, folder, lock, recent).ok();
  read.recordToken = recent.token;
  read.recordCount = recent.count;
  return status;
}

}  // namespace

platform::Status saveNewPaper(platform::FileSystem& fs, const std::string& folder, const locking::Lock& lock,
                              const std::tm& localTime, const std::vector<std::string>& questions, PapersRead& read,
                              std::string* savedPath, platform::MonotonicClock& clock) {
  return saveRecordedPaper(fs, folder, lock, localTime, questions, read, savedPath, clock, {});
}

platform::Status replacePaper(platform::FileSystem& fs, const std::string& folder, const locking::Lock& lock,
                              const std::string& oldPath, const std::tm& localTime,
                              const std::vector<std::string>& questions, PapersRead& read, std::string* savedPath,
                              platform::MonotonicClock& clock) {
  if (savedPath != nullptr) savedPath->clear();
  // The old paper goes first: it holds questions that another paper holds
  // too, and an end between the two steps must not leave them twice.
  if (const platform::Status removed = fs.removeFile(oldPath);
      !removed.ok() && removed.kind() != platform::ErrorKind::NotFound) {
    return removed;
  }
  if (questions.empty()) return {};
  // Under a name of its own: a session that read the old name would not read
  // it again from a listing.
  return saveRecordedPaper(fs, folder, lock, localTime, questions, read, savedPath, clock, oldPath);
}

}  // namespace qinghe
