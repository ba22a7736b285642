#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "content/content_options.h"
#include "generators/math_question_generator.h"
#include "papers/paper_store.h"
#include "papers/question_set.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe {

/// What the desk tells a front end while it works, at the moment it happens,
/// so that the person waiting learns why.
enum class DeskEvent {
  WaitingForLock,  ///< another session of the teacher is saving; the desk waits for it
  LockBroken,      ///< a lock that nobody holds any more was broken
  LockLost,        ///< this session was stopped past the lock's break time; it takes the lock again
};

/// Told of each DeskEvent with the teacher's name. May be empty.
using DeskObserver = std::function<void(DeskEvent event, const std::string& teacher)>;

/// Where issuing a paper failed: the reasons are told in different words.
enum class IssueStep {
  Lock,    ///< the teacher's folder lock could not be taken
  Reread,  ///< the papers other sessions saved could not be read
  Write,   ///< the paper could not be written
};

/// One paper asked for: `count` questions of `level` for `teacher`, drawn from
/// `generator`; `papers` of them (versions of one paper for a class, 1 to
/// MOST_VERSIONS; fewer or more count as the nearest), no question in two of
/// them; every question meeting `options`.
struct PaperRequest {
  std::string teacher;
  std::string level;
  int count = 0;
  MathQuestionGenerator* generator = nullptr;
  int papers = 1;
  ContentOptions options{};
};

/// One paper as the desk issued it. `questions` is shorter than asked only
/// when every fallback question of the level is known; an empty paper is not
/// saved. `status` says whether it was saved (at `savedPath`) and, when not,
/// `failedAt` says at which step.
struct IssuedPaper {
  std::vector<std::string> questions;
  /// 'A', 'B', ... in the order issued when the request asked for two papers
  /// or more; 0 otherwise.
  char version = 0;
  std::string savedPath;
  platform::Status status;
  IssueStep failedAt = IssueStep::Write;
};

/// What a request came to: its papers, in the order asked, and the papers of
/// other sessions that could not be read on the way (each told once per run).
struct IssueResult {
  std::vector<IssuedPaper> papers;
  std::vector<UnreadablePaper> unreadable;
};

/// The papers of one teacher's folder as this session knows them.
struct TeacherPapers {
  /// Every question the teacher has been given, in this session or any other.
  QuestionSet history;
  /// The paper files whose questions are in `history` already.
  PapersRead read;
};

/// The papers of every teacher of one data folder, for any front end (the
/// console dialogue, a browser server): it reads the teachers' histories at
/// start-up and issues papers, each as one transaction under the teacher's
/// folder lock, so that no teacher is ever given a question twice, whatever
/// other sessions (here or on another computer sharing the folder) save at the
/// same time. It keeps no state of a front end and writes nothing to a
/// console; it draws through the generator it is given and the one random
/// source. One thread at a time.
class PaperDesk {
 public:
  /// Every file the desk reads and writes is on `fs`; the waits for a lock
  /// and the retries of failures that pass are measured on `clock`. Both must
  /// outlive the desk.
  explicit PaperDesk(platform::FileSystem& fs, platform::MonotonicClock& clock = platform::osClock())
      : fs_(fs), clock_(clock) {}
  PaperDesk(const PaperDesk&) = delete;
  PaperDesk& operator=(const PaperDesk&) = delete;

  /// The start-up for the folders of `teachers` (in the working folder): a
  /// folder that is missing is created, every history is read (side by side),
  /// and files that saves and locks cut off left behind are removed. Returns,
  /// per teacher in the order given, the papers that could not be read. The
  /// temporary files of records cut off go as well. A
  /// folder that cannot be created or listed has an empty history: a save
  /// there says why.
  std::vector<std::vector<UnreadablePaper>> open(const std::vector<std::string>& teachers);

  /// Issues the papers of `request`: takes the teacher's folder lock, reads
  /// what other sessions saved since, assembles each paper against the
  /// teacher's history, saves it, and when the lock was lost meanwhile takes
  /// it again and replaces what papers saved meanwhile hold. A paper of a
  /// request with content options, and each version of a set, gets its record
  /// (content/paper_record.h: the options; for a version its letter, the
  /// number of versions and the key of version A as the set) written before
  /// the paper itself; a record that cannot be written fails that paper at
  /// IssueStep::Write and nothing of the paper is saved. Every question
  /// of every paper is in the teacher's history once this returns, saved or
  /// not. Without the lock, or when the folder must be listed and cannot be,
  /// nothing is assembled. Throws std::bad_alloc when memory runs out.
  IssueResult issue(const PaperRequest& request, const DeskObserver& observer = {});

  /// The history of `teacher`, or null when the desk knows no such teacher.
  const QuestionSet* historyOf(const std::string& teacher) const;
  /// The history of `teacher`, empty for a teacher the desk did not know.
  QuestionSet& historyFor(const std::string& teacher) { return teachers_[teacher].history; }

 private:
  class Transaction;

  platform::FileSystem& fs_;
  platform::MonotonicClock& clock_;
  std::map<std::string, TeacherPapers> teachers_;
};

}  // namespace qinghe
