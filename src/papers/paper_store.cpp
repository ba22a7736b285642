#include "papers/paper_store.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

#include "papers/folder_lock.h"
#include "papers/paper_format.h"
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

}  // namespace

bool createDirectory(const std::string& path) { return platform::createDirectory(path).ok(); }

std::vector<std::string> getFilesInDirectory(const std::string& path) {
  std::vector<std::string> names;
  // A folder that cannot be listed has no entries to offer.
  (void)platform::getFilesInDirectory(path, &names);
  return names;
}

namespace {

// The record of recent saves, as read from RECENT_PAPERS_FILE.
struct RecentPapers {
  std::string token;
  std::uint64_t count = 0;
  std::vector<std::string> names;
};

// The last line of a whole record.
constexpr std::string_view RECENT_PAPERS_END = "end\n";
// A record is some 64 names of 30 bytes; a longer file is no record.
constexpr std::size_t RECENT_PAPERS_LIMIT = 16384;

std::string recentPapersPath(const std::string& folder) { return folder + "/" + RECENT_PAPERS_FILE; }

// Reads the record of `folder`. NotFound when there is none; Other when the
// file is not a record this program wrote.
platform::Status readRecentPapers(const std::string& folder, RecentPapers* recent) {
  *recent = RecentPapers{};
  std::string content;
  const std::string path = recentPapersPath(folder);
  platform::Status status = platform::readSmallFile(path, RECENT_PAPERS_LIMIT, &content);
  if (!status.ok()) return status;
  const auto malformed = [&path] { return platform::Status::failure(platform::ErrorKind::Other, 0, path); };
  const std::size_t blank = content.find(' ');
  const std::size_t firstEnd = content.find('\n');
  if (blank == std::string::npos || firstEnd == std::string::npos || blank == 0 || blank > firstEnd) return malformed();
  recent->token = content.substr(0, blank);
  const char* digits = content.data() + blank + 1;
  const auto [end, error] = std::from_chars(digits, content.data() + firstEnd, recent->count);
  if (error != std::errc() || end != content.data() + firstEnd) return malformed();
  // The last line says the record is whole.
  if (!content.ends_with(RECENT_PAPERS_END) || content.size() < firstEnd + 1 + RECENT_PAPERS_END.size()) {
    return malformed();
  }
  const std::size_t namesEnd = content.size() - RECENT_PAPERS_END.size();
  for (std::size_t at = firstEnd + 1; at < namesEnd;) {
    const std::size_t lineEnd = content.find('\n', at);
    if (lineEnd == std::string::npos || lineEnd >= namesEnd) return malformed();
    const std::string name = content.substr(at, lineEnd - at);
    if (!isPaperFileName(name) || name.find('/') != std::string::npos) return malformed();
    recent->names.push_back(name);
    at = lineEnd + 1;
  }
  if (recent->names.size() > recent->count) return malformed();
  return {};
}

// The text of a record: "TOKEN COUNT", the names, and a last line that says it
// is whole.
std::string recordText(const RecentPapers& recent) {
  std::string content = recent.token + " " + std::to_string(recent.count) + "\n";
  for (const std::string& name : recent.names) content.append(name).append("\n");
  content.append(RECENT_PAPERS_END);
  return content;
}

// Writes the record anew where none stands (it is removed before each save),
// in place, under the lock: a reader that finds it part-written misses its
// last line and lists the folder. The old record may still stand although its
// removal was reported done: another process held it open (Windows, and wine,
// remove such a file only when it is closed), and until then every program
// reads it, which would tell the next session that nothing new was saved. A
// record with a new token goes over it then, so that every session lists the
// folder once; the failure returned makes the writer list it too.
platform::Status writeRecentPapers(const std::string& folder, const RecentPapers& recent) {
  const std::string path = recentPapersPath(folder);
  const platform::Status status = platform::createFileInPlace(path, recordText(recent), platform::FileAccess::Default,
                                                              platform::Durability::Volatile);
  if (status.kind() != platform::ErrorKind::AlreadyExists) return status;
  const platform::Status overwritten = platform::overwriteFileInPlace(
      path, recordText(RecentPapers{platform::randomToken(), 0, {}}), platform::Durability::Volatile);
  // Gone meanwhile, once that process closed it: no record stands either.
  if (!overwritten.ok() && overwritten.kind() != platform::ErrorKind::NotFound) return overwritten;
  return status;
}

// Removes the record. A network client may refuse for a moment while another
// session reads it (busy); that passes within milliseconds.
platform::Status removeRecentPapers(const std::string& folder) {
  platform::TransientRetry retry(platform::osClock());
  for (;;) {
    const platform::Status status = platform::removeFile(recentPapersPath(folder));
    if (status.ok() || status.kind() == platform::ErrorKind::NotFound) return {};
    if (!retry.again(status)) return status;
  }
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
// a read error count.
void readOnePaper(const std::string& folder, const std::string& name, std::string& content, QuestionSet& into,
                  PapersRead& read, std::vector<UnreadablePaper>* unreadable, bool reported) {
  const platform::Status status = platform::readRegularFile(folder + "/" + name, &content);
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
void readPapersAmong(const std::string& folder, const std::vector<std::string>& names, QuestionSet& into,
                     PapersRead& read, std::vector<UnreadablePaper>* unreadable) {
  std::string content;
  for (const std::string& name : names) {
    // Looked up before it is inserted: a reread finds nearly every name known.
    if (!isPaperFileName(name) || read.contains(name)) continue;
    if (std::find(read.unreadable.begin(), read.unreadable.end(), name) != read.unreadable.end()) continue;
    readOnePaper(folder, name, content, into, read, unreadable, false);
  }
}

// Reads the papers among `names`, the names the record of recent saves gives,
// whether or not they were read before: a recorded save may have taken the
// name of a paper that was read and then removed (see replacePaper). A paper
// waiting among the unreadable ones is left to retryUnreadable.
void readRecordedPapers(const std::string& folder, const std::vector<std::string>& names, QuestionSet& into,
                        PapersRead& read, std::vector<UnreadablePaper>* unreadable) {
  std::string content;
  for (const std::string& name : names) {
    if (!isPaperFileName(name)) continue;
    if (std::find(read.unreadable.begin(), read.unreadable.end(), name) != read.unreadable.end()) continue;
    readOnePaper(folder, name, content, into, read, unreadable, false);
  }
}

// Tries again the papers that could not be read before; those read now count.
void retryUnreadable(const std::string& folder, QuestionSet& into, PapersRead& read) {
  if (read.unreadable.empty()) return;
  std::vector<std::string> waiting;
  waiting.swap(read.unreadable);
  std::string content;
  for (const std::string& name : waiting) {
    if (read.contains(name)) continue;
    readOnePaper(folder, name, content, into, read, nullptr, true);
    if (!read.contains(name)) read.unreadable.push_back(name);
  }
}

}  // namespace

platform::Status readNewPapers(const std::string& folder, QuestionSet& into, PapersRead& read, bool listAnyway,
                               std::vector<UnreadablePaper>* unreadable) {
  retryUnreadable(folder, into, read);
  RecentPapers recent;
  const platform::Status recorded = readRecentPapers(folder, &recent);
  // No record (a save is between removing and writing it, or failed there):
  // only a listing tells what is new.
  const bool known = recorded.ok();
  const std::uint64_t saved = recent.count - read.recordCount;
  const bool followable = !listAnyway && known && read.followed && recent.token == read.recordToken &&
                          recent.count >= read.recordCount && saved <= recent.names.size();
  if (followable) {
    // The names of the saves since, the last `saved` of the record.
    const std::vector<std::string> since(recent.names.end() - static_cast<std::ptrdiff_t>(saved), recent.names.end());
    readRecordedPapers(folder, since, into, read, unreadable);
  } else {
    // Recorded papers read before are read again (a name may have been taken
    // anew); the listing reads the others.
    std::vector<std::string> listing;
    if (platform::Status listed = platform::getFilesInDirectory(folder, &listing); !listed.ok()) return listed;
    std::vector<std::string> again;
    for (const std::string& name : recent.names) {
      if (read.contains(name)) again.push_back(name);
    }
    readPapersAmong(folder, listing, into, read, unreadable);
    readRecordedPapers(folder, again, into, read, unreadable);
    // The papers of the record are read by name as well: a network client's
    // cached listing may not show them yet.
    readPapersAmong(folder, recent.names, into, read, unreadable);
  }
  if (listAnyway) {
    // The lock was broken: its holder may have saved a paper it never
    // recorded. A new record makes every other session list the folder once.
    recent = RecentPapers{platform::randomToken(), 0, {}};
    read.followed = removeRecentPapers(folder).ok() && writeRecentPapers(folder, recent).ok();
  } else {
    read.followed = known;
  }
  read.recordToken = recent.token;
  read.recordCount = recent.count;
  return {};
}

void loadUserQuestions(const std::string& folder, QuestionSet& into, PapersRead& read,
                       std::vector<UnreadablePaper>* unreadable) {
  into.clear();
  read = PapersRead{};
  if (!directoryExists(folder)) return;
  const std::vector<std::string> recorded = startFollowingRecentPapers(folder, read);
  const std::vector<std::string> names = getFilesInDirectory(folder);
  read.names.reserve(names.size());
  readPapersAmong(folder, names, into, read, unreadable);
  readPapersAmong(folder, recorded, into, read, unreadable);
  removeAbandonedPaperFiles(folder, names);
}

std::vector<std::string> startFollowingRecentPapers(const std::string& folder, PapersRead& read) {
  // The record is read before the listing: a paper saved in between is in
  // the listing or among the saves that the record will name next.
  RecentPapers recent;
  const platform::Status recorded = readRecentPapers(folder, &recent);
  read.followed = recorded.ok();
  read.recordToken = recent.token;
  read.recordCount = recent.count;
  return std::move(recent.names);
}

void readPapersNamed(const std::string& folder, const std::vector<std::string>& names, QuestionSet& into,
                     PapersRead& read, std::vector<UnreadablePaper>* unreadable) {
  readPapersAmong(folder, names, into, read, unreadable);
}

void removeAbandonedPaperFiles(const std::string& folder, const std::vector<std::string>& names) {
  platform::removeAbandonedTemporaryFiles(folder, names, PAPER_TEMPORARY_STEM);
  platform::removeAbandonedTemporaryFiles(folder, names, locking::LOCK_PROBE_STEM);
  locking::removeAbandonedLockFolders(folder, names);
}

void loadUserQuestions(const std::string& folder, QuestionSet& into) {
  PapersRead read;
  loadUserQuestions(folder, into, read);
}

platform::Status savePaper(const std::string& folder, const std::tm& localTime,
                           const std::vector<std::string>& questions, std::string* savedPath) {
  platform::StagedFile staged;
  platform::Status status =
      platform::StagedFile::stage(folder, PAPER_TEMPORARY_STEM, formatPaper(questions), platform::FileAccess::Default,
                                  platform::Durability::Flushed, &staged);
  if (!status.ok()) return status;
  // A taken name (two papers in one second, a clock set back) moves the paper
  // on to the next sequence number; an existing paper is never replaced.
  for (int sequence = 1;; ++sequence) {
    const std::string path = folder + "/" + paperFileName(localTime, sequence);
    status = staged.publishAsNewUnderLock(path);
    if (status.ok()) {
      if (savedPath != nullptr) *savedPath = path;
      return status;
    }
    if (status.kind() != platform::ErrorKind::AlreadyExists || sequence == INT_MAX) return status;
  }
}

}  // namespace qinghe

namespace qinghe {

platform::Status saveNewPaper(const std::string& folder, const std::tm& localTime,
                              const std::vector<std::string>& questions, PapersRead& read, std::string* savedPath) {
  RecentPapers recent;
  const platform::Status recorded = readRecentPapers(folder, &recent);
  // Followed up to now (the reread under this lock saw this very record), the
  // record goes on; otherwise, or when it is unreadable, a new one begins.
  const bool goesOn =
      recorded.ok() && read.followed && recent.token == read.recordToken && recent.count == read.recordCount;
  if (!goesOn) recent = RecentPapers{platform::randomToken(), 0, {}};
  // The record goes before the paper comes: a paper is never in the folder
  // while the record says nothing new, whatever fails or ends the program
  // afterwards; without a record, other sessions list the folder.
  platform::Status status = removeRecentPapers(folder);
  if (!status.ok()) return status;
  read.followed = false;
  std::string path;
  status = savePaper(folder, localTime, questions, &path);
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
  // only makes the sessions list the folder.
  read.followed = writeRecentPapers(folder, recent).ok();
  read.recordToken = recent.token;
  read.recordCount = recent.count;
  return status;
}

platform::Status replacePaper(const std::string& folder, const std::string& oldPath, const std::tm& localTime,
                              const std::vector<std::string>& questions, PapersRead& read, std::string* savedPath) {
  if (questions.empty()) {
    if (savedPath != nullptr) savedPath->clear();
    return platform::removeFile(oldPath);
  }
  const platform::Status saved = saveNewPaper(folder, localTime, questions, read, savedPath);
  if (saved.ok()) (void)platform::removeFile(oldPath);
  return saved;
}

}  // namespace qinghe
