#include "papers/paper_desk.h"

#include <utility>

#include "papers/folder_lock.h"
#include "papers/history_loader.h"
#include "papers/paper_assembly.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace qinghe {

namespace {

std::tm localTimeNow() { return platform::localTime(platform::currentTimeSeconds()); }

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
  Transaction(platform::FileSystem& fs, const PaperRequest& request, TeacherPapers& papers,
              const DeskObserver& observer, IssueResult& result)
      : fs_(fs),
        request_(request),
        papers_(papers),
        observer_(observer),
        result_(result),
        lock_(fs, request.teacher, [this](locking::Event event, const std::string&) {
          if (event == locking::Event::Waiting) tell(DeskEvent::WaitingForLock);
          if (event == locking::Event::Broken) tell(DeskEvent::LockBroken);
        }) {}

  void run() {
    result_.papers.resize(request_.papers < 1 ? 1 : static_cast<std::size_t>(request_.papers));
    if (const platform::Status taken = lock_.take(); !taken.ok()) return failAll(taken, IssueStep::Lock);
    if (const platform::Status reread = readNewPapers(fs_, request_.teacher, papers_.history, papers_.read,
                                                      lock_.brokeAbandoned(), &result_.unreadable);
        !reread.ok()) {
      return failAll(reread, IssueStep::Reread);
    }
    // Each paper is assembled against a history that holds the papers before
    // it, so that no question stands in two of them.
    for (IssuedPaper& paper : result_.papers) {
      paper.questions = assemblePaper(request_.count, request_.level, *request_.generator, papers_.history);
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

  // Saves the paper under the folder's lock, first taking the lock again and
  // replacing what papers saved meanwhile hold when the lock was lost.
  void saveUnderLock(IssuedPaper& paper) {
    // A session stopped for longer than the lock's break time has lost its
    // lock to another, which may have saved papers meanwhile: it takes the
    // lock again, reads those papers and replaces what of this paper they hold.
    while (!lock_.isStillHeld()) {
      tell(DeskEvent::LockLost);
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
    paper.status = saveNewPaper(fs_, request_.teacher, localTimeNow(), paper.questions, papers_.read, &paper.savedPath);
    // Stopped between the check and the save, the session may have saved
    // while another held the lock: it looks once more, and what papers saved
    // meanwhile hold is replaced in the paper it saved.
    if (!paper.status.ok() || lock_.isStillHeld()) return;
    tell(DeskEvent::LockLost);
    // This session saved, and wrote the record, without the lock: the next
    // reread lists the folder too.
    papers_.read.followed = false;
    // The paper is saved whole either way: without the lock back, or without
    // a listing of the folder, the papers saved meanwhile are left unread and
    // the save stands.
    if (!lock_.retake().ok() || !replaceWhatWasSavedMeanwhile(paper.questions).ok()) return;
    // Saved again under the lock, whether or not a question was replaced: the
    // record of recent saves that the holder wrote meanwhile may not name the
    // paper saved without the lock, and another session may have read that
    // paper already (each name is read once), so the paper gets a new name
    // that the record names.
    const std::string first = paper.savedPath;
    paper.status =
        replacePaper(fs_, request_.teacher, first, localTimeNow(), paper.questions, papers_.read, &paper.savedPath);
    // That save follows the record it wrote; the one without the lock still
    // calls for a listing.
    papers_.read.followed = false;
  }

  // With the lock taken again after it was lost: reads the papers saved
  // meanwhile into the history and replaces what of `questions` they hold.
  // Fails, changing nothing, when the folder cannot be listed.
  platform::Status replaceWhatWasSavedMeanwhile(std::vector<std::string>& questions) {
    // The record of recent saves may have been rewritten while this session
    // did not hold the lock, so the folder is listed rather than the record
    // followed.
    QuestionSet savedMeanwhile;
    if (platform::Status reread =
            readNewPapers(fs_, request_.teacher, savedMeanwhile, papers_.read, true, &result_.unreadable);
        !reread.ok()) {
      return reread;
    }
    QuestionSet& history = papers_.history;
    savedMeanwhile.forEach([&history](std::string_view text) { history.insert(text); });
    (void)replaceTakenQuestions(questions, savedMeanwhile, request_.level, *request_.generator, history);
    return {};
  }

  platform::FileSystem& fs_;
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
  Transaction(fs_, request, teachers_[request.teacher], observer, result).run();
  return result;
}

}  // namespace qinghe
