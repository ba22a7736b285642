#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "formats/recent_papers_format.h"
#include "locking/lock.h"
#include "papers/name_set.h"
#include "papers/question_set.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe {

/// A paper that could not be read, and why.
struct UnreadablePaper {
  std::string name;
  platform::Status status;
};

/// What one session knows of one teacher's folder: the entries it has looked
/// at for good, the papers it could not read yet (tried again at each reread),
/// and how far it has followed the folder's record of recent saves (see
/// RECENT_PAPERS_FILE), so that a reread lists the folder only when that
/// record cannot tell it what is new.
struct PapersRead {
  /// Entries read (or found to be no paper), never looked at again.
  NameSet names;
  /// Papers that could not be read; each was reported once.
  std::vector<std::string> unreadable;
  /// The record of recent saves as this session last followed it; `followed`
  /// is false when the folder must be listed at the next reread.
  std::string recordToken;
  std::uint64_t recordCount = 0;
  bool followed = false;

  bool contains(std::string_view name) const { return names.contains(name); }
  void insert(std::string_view name) { names.insert(name); }
  std::size_t size() const { return names.size(); }
  bool operator==(const PapersRead&) const = default;
};

/// What reading one paper means for the papers read: it counts for good (it
/// was read, or is no regular file: a subdirectory, a pipe, a device), it
/// vanished and is passed by, or it could not be read and is tried again at
/// each reread (reported the first time).
enum class PaperReadOutcome { Counted, Vanished, Unreadable };
PaperReadOutcome outcomeOfPaperRead(const platform::Status& status);

/// The record of recent saves, RECENT_PAPERS_FILE in a teacher's folder, holds
/// the names of the last saved papers (its format is in
/// formats/recent_papers_format.h). Only a holder of the folder's lock changes it: it
/// removes the record, saves the paper, and writes the record anew with the
/// paper's name, so that no paper is ever in the folder while the record
/// claims nothing is new. A session that has followed the record up to some
/// count reads the papers saved since by name, and lists the folder only when
/// more were saved than the record keeps, or the record is new, missing or
/// unreadable. Reading by name also sees a paper that a network client's
/// cached listing still hides.
///
/// Why no session that lost its lock can hide a paper from another: a reader
/// follows a record only when it goes on from the very record (token and
/// count) the reader saw last, and only a record published through the lock
/// goes on from an older one (saveNewPaper). A holder that was stopped past
/// the break time and resumes publishes neither its paper nor its record
/// (see locking/lock.h); what it can still do is remove the record, or write
/// one with a fresh token, and either only makes every reader list the
/// folder. The next holder after a broken lock lists the folder and writes a
/// fresh record before it saves (readNewPapers with `listAnyway`).

/// Adds to `into` the question texts of every paper file directly in `folder`
/// whose name is not in `read` yet, and adds those names to `read`: the papers
/// that other sessions of the same teacher saved since the history was read.
/// A paper that the record of recent saves names as saved since is read even
/// when its name was read before: a paper that replacePaper removed leaves its
/// name free for a later save. Runs under the folder's lock. The folder is listed only when the record of
/// recent saves cannot say what is new, or when `listAnyway` (the lock was
/// broken: its holder may have saved a paper without recording it). Entries
/// that are no paper are recorded too, so that each entry is looked at once; a
/// paper that cannot be read is tried again at every reread, and is added to
/// *unreadable (when not null) the first time only. Fails, having read only
/// the papers it retried, when the folder must be listed and cannot be: it
/// may hold papers this session has not read, and a paper saved without them
/// could repeat their questions. Throws std::bad_alloc when memory runs out.
/// A removal of the record that fails for a moment is tried again on `clock`.
platform::Status readNewPapers(platform::FileSystem& fs, const std::string& folder, QuestionSet& into, PapersRead& read,
                               bool listAnyway = false, std::vector<UnreadablePaper>* unreadable = nullptr,
                               platform::MonotonicClock& clock = platform::osClock());

/// The steps of reading a folder's papers at start-up, for loadHistories,
/// which lists the folder and reads the listed papers its own way (a paper
/// file is an entry named "*.txt", longer than ".txt"; each of its numbered
/// lines gives a question):
/// - startFollowingRecentPapers reads the folder's record of recent saves
///   before the folder is listed, sets how far `read` follows it, and returns
///   the names the record holds, to be read after the listed papers;
/// - readPapersNamed reads the papers among `names` that `read` has not looked
///   at yet and adds their questions to `into`: an entry that vanished or is
///   no regular file adds nothing, and a paper that cannot be read goes to
///   *unreadable (when not null) and is tried again at each reread;
/// - removeAbandonedPaperFiles removes the temporary files and lock folders
///   that saves and folder locks cut off left among `names`, the entries of
///   `folder` listed at start-up.
std::vector<std::string> startFollowingRecentPapers(platform::FileSystem& fs, const std::string& folder,
                                                    PapersRead& read);
void readPapersNamed(platform::FileSystem& fs, const std::string& folder, const std::vector<std::string>& names,
                     QuestionSet& into, PapersRead& read, std::vector<UnreadablePaper>* unreadable);
void removeAbandonedPaperFiles(platform::FileSystem& fs, const std::string& folder,
                               const std::vector<std::string>& names);

/// Writes `questions` as a new paper file in `folder`, named from `localTime`,
/// staged in `folder` itself: the save of a caller that holds no lock (a
/// holder saves with saveNewPaper, which publishes through its lock).
/// An existing file is never replaced: when the name is taken, the paper gets
/// the next free "...-2.txt", "...-3.txt". The paper is written and synced
/// under a temporary name that does not end in ".txt" and only then linked to
/// its final name, so that at any moment the folder holds either no paper or
/// the whole paper. On success sets *savedPath (when not null) to the path
/// written (folder + "/" + name); on failure (a missing folder, no permission,
/// a full disk) leaves no file behind and says why.
/// Where the file system can publish a new name only by a plain rename (some
/// network clients), the paper is given a name that is free under the
/// folder's lock, which the caller holds.
platform::Status savePaper(platform::FileSystem& fs, const std::string& folder, const std::tm& localTime,
                           const std::vector<std::string>& questions, std::string* savedPath);

/// savePaper, between removing the folder's record of recent saves and writing
/// it anew with the paper's name; the paper also goes into `read`. Runs under
/// the folder's lock, `lock`, after readNewPapers, and publishes the paper and
/// the record through it (see locking/lock.h, "Publishing through the lock"):
/// when the lock turns out lost, nothing is published and the save fails
/// (Busy, naming the lock, or NotFound); the caller takes the lock again. A
/// record that cannot be removed fails the save before the paper is written;
/// one that cannot be written afterwards only makes the sessions list the
/// folder. A record that is no file (a folder) is moved aside under a name of
/// its own. A removal of the record that fails for a moment (a network
/// client's "busy") is tried again on `clock`, by the rule of
/// platform::TransientRetry.
platform::Status saveNewPaper(platform::FileSystem& fs, const std::string& folder, const locking::Lock& lock,
                              const std::tm& localTime, const std::vector<std::string>& questions, PapersRead& read,
                              std::string* savedPath, platform::MonotonicClock& clock = platform::osClock());

/// Replaces the paper `oldPath` in `folder`, which this session saved, by
/// `questions`: the old paper goes, then saveNewPaper saves the new one under
/// a new name. For a paper that holds questions another session saved
/// meanwhile: removed first, the old one never stands beside another that
/// holds the same questions, whatever ends the program in between, and the
/// new one has a name of its own (another session may have read the old one
/// already, and a session reads each name once). An old paper that cannot be
/// removed fails the replacement before anything is saved. No questions: the
/// old paper only goes.
platform::Status replacePaper(platform::FileSystem& fs, const std::string& folder, const locking::Lock& lock,
                              const std::string& oldPath, const std::tm& localTime,
                              const std::vector<std::string>& questions, PapersRead& read, std::string* savedPath,
                              platform::MonotonicClock& clock = platform::osClock());

}  // namespace qinghe
