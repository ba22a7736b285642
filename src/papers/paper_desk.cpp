#include "papers/paper_desk.h"

#include <utility>

#include "content/paper_record.h"
#include "papers/folder_lock.h"
#include "papers/history_loader.h"
#include "papers/paper_assembly.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace qinghe {

namespace {

std::tm localTimeNow() { return platform::localTime(platform::currentTimeSeconds()); }

// How often a save takes its lock again after finding it lost before it
// gives up: a pause past the break time happens once in a long while, not
// time after time.
constexpr int LOST_LOCK_ROUNDS = 8;

}  // namespace

std::vector<std::vector<UnreadablePaper>> PaperDesk::open(const std::vector<std::string>& teachers) {
  for (const std::string& teacher : teachers) {
    // A folder that cannot be created shows itself later, when saving fails.
    if (!fs_.directoryExists(teacher)) (void)fs_.createDirectory(teacher);
  }
  // All folders are read at once, side by side; each history comes out as
  // reading them one after the other would make it.
  std::vector<FolderHistory> histories = loadHistories(fs_, teachers);
  std::vector<std::vector<UnreadablePaper>> unreadable(teachers.size());
  for (std::size_t i = 0; i < teachers.size(); ++i) {
    // A folder that could not be listed (histories[i].listed) is passed over
    // in silence as well: its history is empty, and the reread before its
    // first save must list it, or refuses the save.
    TeacherPapers& papers = teachers_[teachers[i]];
    papers.history = std::move(histories[i].questions);
    papers.read = std::move(histories[i].read);
    removeAbandonedPaperFiles(fs_, teachers[i], histories[i].others);
    removeAbandonedRecordFiles(fs_, teachers[i]);
    unreadable[i] = std::move(histories[i].unreadable);
  }
  return unreadable;
}

const QuestionSet* PaperDesk::historyOf(const std::string& teacher) const {
  const auto found = teachers_.find(teacher);
  return found == teachers_.end() ? nullptr : &found->second.history;
}

// One request, from taking the lock to giving it up.
class PaperDesk::Transaction {
 public:
  Transaction(platform::FileSystem& fs, platform::MonotonicClock& clock, const PaperRequest& request,
              TeacherPapers& papers, const DeskObserver& observer, IssueResult& result)
      : fs_(fs),
        clock_(clock),
        request_(request),
        papers_(papers),
        observer_(observer),
        result_(result),
        lock_(
            fs, request.teacher,
            [this](locking::Event event, const std::string&) {
              if (event == locking::Event::Waiting) tell(DeskEvent::WaitingForLock);
              if (event == locking::Event::Broken) tell(DeskEvent::LockBroken);
            },
            clock) {}

  void run() {
    const int papers = request_.papers < 1 ? 1 : request_.papers > MOST_VERSIONS ? MOST_VERSIONS : request_.papers;
    result_.papers.resize(static_cast<std::size_t>(papers));
    if (papers > 1) {
      for (std::size_t i = 0; i < result_.papers.size(); ++i) result_.papers[i].version = static_cast<char>('A' + i);
    }
    if (const platform::Status taken = lock_.take(); !taken.ok()) return failAll(taken, IssueStep::Lock);
    if (const platform::Status reread = readNewPapers(fs_, request_.teacher, papers_.history, papers_.read,
                                                      lock_.brokeAbandoned(), &result_.unreadable, clock_);
        !reread.ok()) {
      return failAll(reread, IssueStep::Reread);
    }
    // Each paper is assembled against a history that holds the papers before
    // it, so that no question stands in two of them.
    for (IssuedPaper& paper : result_.papers) {
      paper.questions =
          assemblePaper(request_.count, request_.level, *request_.generator, papers_.history, request_.options);
      if (!paper.questions.empty()) saveUnderLock(paper);
    }
  }

 private:
  void tell(DeskEvent event) {
    if (observer_) observer_(event, request_.teacher);
  }

  void failAll(const platform::Status& status, IssueStep step) {
    for (IssuedPaper& paper : result_.papers) {
      paper.status = status;
      paper.failedAt = step;
    }
  }

  // Writes the record of `paper` as it stands with `questions`, when the
  // request calls for one: a paper with content options, or a version of a
  // set. The record goes first, so that the paper is never in the folder
  // without it; its name is the questions' key, so it needs no paper name,
  // and a record left without its paper (the save failed after it, or was
  // replaced) names no paper and does no harm.
  platform::Status writeRecordOf(const IssuedPaper& paper, const std::vector<std::string>& questions) {
    if (!request_.options.any() && paper.version == 0) return {};
    PaperRecord record;
    record.options = request_.options;
    if (paper.version != 0) {
      // The set is named by its first version as it was saved, which the
      // papers after it find whole; the first version names itself.
      record.set = paperRecordKey(&paper == &result_.papers.front() ? questions : result_.papers.front().questions);
      record.version = paper.version;
      record.versions = static_cast<int>(result_.papers.size());
    }
    return writePaperRecord(fs_, request_.teacher, questions, record);
  }

  // Saves the paper under the folder's lock, first taking the lock again and
  // replacing what papers saved meanwhile hold when the lock was lost.
  void saveUnderLock(IssuedPaper& paper) {
    int losses = 0;
    for (;;) {
      // A session stopped for longer than the lock's break time has lost its
      // lock to another, which may have saved papers meanwhile: it takes the
      // lock again, reads those papers and replaces what of this paper they
      // hold. A lock that is lost again at once, time after time (a folder
      // where the owner file cannot be read back), fails the save.
      while (!lock_.isStillHeld()) {
        tell(DeskEvent::LockLost);
        if (++losses > LOST_LOCK_ROUNDS) {
          paper.status =
              platform::Status::failure(platform::ErrorKind::Busy, 0, request_.teacher + "/" + FOLDER_LOCK_FILE);
          paper.failedAt = IssueStep::Lock;
          return;
        }
        if (const platform::Status retaken = lock_.retake(); !retaken.ok()) {
          paper.status = retaken;
          paper.failedAt = IssueStep::Lock;
          return;
        }
        if (const platform::Status reread = replaceWhatWasSavedMeanwhile(paper.questions); !reread.ok()) {
          paper.status = reread;
          paper.failedAt = IssueStep::Reread;
          return;
        }
        if (paper.questions.empty()) return;
      }
      // A paper whose record cannot be written is not saved: found without
      // its record it would be taken for a paper of no options.
      paper.status = writeRecordOf(paper, paper.questions);
      if (!paper.status.ok()) return;
      paper.status = saveNewPaper(fs_, request_.teacher, lock_.holding(), localTimeNow(), paper.questions, papers_.read,
                                  &paper.savedPath, clock_);
      // Lost between the check and the save, the lock published nothing (the
      // save goes through it): the loop takes it again and saves anew.
      if (paper.status.ok() || lock_.isStillHeld()) break;
      paper.savedPath.clear();
    }
    // Published through the lock, the paper was saved while this session
    // held it, and the next holder, which broke the lock, listed the folder
    // and saw it. A file system that had to write the paper in place (no
    // rename at all), or a listing that a network client's cache kept short,
    // may still have let another session save the same questions meanwhile:
    // lost after the save, the session takes the lock again and looks.
    if (!paper.status.ok() || lock_.isStillHeld()) return;
    tell(DeskEvent::LockLost);
    // This session's record may not have gone through: the next reread lists
    // the folder too.
    papers_.read.followed = false;
    // The paper is saved whole either way: without the lock back, or without
    // a listing of the folder, the papers saved meanwhile are left unread and
    // the save stands.
    std::vector<std::string> questions = paper.questions;
    int taken = 0;
    if (!lock_.retake().ok() || !replaceWhatWasSavedMeanwhile(questions, &taken).ok() || taken == 0) return;
    // Without the record of the paper to come, the save stands as well.
    if (!questions.empty() && !writeRecordOf(paper, questions).ok()) return;
    // Questions another session saved meanwhile stand in the paper: it goes,
    // and the paper without them is saved under a new name that the record
    // names (another session may have read the old name already, and each
    // name is read once). The old one goes first, so that an end in between
    // leaves no question in two papers; the teacher was not told of it yet.
    paper.questions = std::move(questions);
    const std::string first = std::exchange(paper.savedPath, {});
    paper.status = replacePaper(fs_, request_.teacher, lock_.holding(), first, localTimeNow(), paper.questions,
                                papers_.read, &paper.savedPath, clock_);
    // That save follows the record it wrote; the one before still calls for a
    // listing.
    papers_.read.followed = false;
  }

  // With the lock taken again after it was lost: reads the papers saved
  // meanwhile into the history and replaces what of `questions` they hold,
  // counting the replaced ones in *taken when not null. Fails, changing
  // nothing, when the folder cannot be listed.
  platform::Status replaceWhatWasSavedMeanwhile(std::vector<std::string>& questions, int* taken = nullptr) {
    // The record of recent saves may have been rewritten while this session
    // did not hold the lock, so the folder is listed rather than the record
    // followed.
    QuestionSet savedMeanwhile;
    if (platform::Status reread =
            readNewPapers(fs_, request_.teacher, savedMeanwhile, papers_.read, true, &result_.unreadable, clock_);
        !reread.ok()) {
      return reread;
    }
    QuestionSet& history = papers_.history;
    savedMeanwhile.forEach([&history](std::string_view text) { history.insert(text); });
    const int replaced = replaceTakenQuestions(questions, savedMeanwhile, request_.level, *request_.generator, history,
                                               request_.options);
    if (taken != nullptr) *taken = replaced;
    return {};
  }

  platform::FileSystem& fs_;
  platform::MonotonicClock& clock_;
  const PaperRequest& request_;
  TeacherPapers& papers_;
  const DeskObserver& observer_;
  IssueResult& result_;
  FolderLock lock_;
};

IssueResult PaperDesk::issue(const PaperRequest& request, const DeskObserver& observer) {
  IssueResult result;
  // The lock is given up before the result goes back, so that a front end
  // whose output is gone (SIGPIPE) cannot end the program while it holds it.
  Transaction(fs_, clock_, request, teachers_[request.teacher], observer, result).run();
  return result;
}

}  // namespace qinghe
