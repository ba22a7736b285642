#include "papers/history_loader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "papers/paper_format.h"
#include "platform/file_system.h"

namespace qinghe {

namespace {

// More readers than this gain nothing on a local disk and little on a network
// folder, and would only crowd a shared machine.
constexpr unsigned MAX_THREADS = 8;
// Each thread must have at least this many files to read, or starting it costs
// more than it saves: a few small folders are read by the calling thread.
constexpr std::size_t FILES_PER_THREAD = 32;
// The files whose questions are counted to size a history's index before the
// first text goes in.
constexpr std::size_t SAMPLE_FILES = 64;
// Room beyond the estimate: a sixteenth, so that a folder whose later papers
// are a little longer, and the papers of the session, fit without rebuilding.
constexpr std::size_t HEADROOM_DIVISOR = 16;

unsigned defaultThreads() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp(hardware, 1u, MAX_THREADS);
}

// A paper file read and waiting for its turn to be merged.
struct ReadPaper {
  std::string content;
  platform::Status status;
  bool ready = false;
};

// The papers of one folder: read by any thread, merged by one at a time in
// listing order. At most `slots.size()` files are read ahead of the merge, so
// the texts waiting in memory stay a small part of the history.
struct FolderWork {
  FolderWork() = default;
  FolderWork(const FolderWork&) = delete;
  FolderWork& operator=(const FolderWork&) = delete;

  FolderHistory* history = nullptr;
  const std::string* folder = nullptr;
  std::vector<std::size_t> papers;  // indices into history->entries, in order
  std::size_t sampleSize = 0;

  std::mutex mutex;
  std::condition_variable slotFreed;
  std::vector<ReadPaper> slots;  // paper k waits in slots[k % slots.size()]
  std::size_t merged = 0;        // papers merged so far
  std::size_t sampleRead = 0;    // papers of the sample read so far
  bool merging = false;          // one thread is merging
};

class Loader {
 public:
  Loader(const std::vector<std::string>& folders, std::vector<FolderHistory>& histories, HistoryLoadOptions options)
      : folders_(folders), histories_(histories), options_(options) {}

  void run() {
    const unsigned threads = options_.threads != 0 ? options_.threads : defaultThreads();
    // A listing costs a round trip or more on a network folder, so folders
    // are listed side by side too.
    inParallel(std::min<std::size_t>(threads, folders_.size()), [this] { listFolders(); });
    rethrowFailure();
    planReads();
    std::size_t readers = std::min<std::size_t>(threads, jobs_.size());
    if (options_.threads == 0) readers = std::min(readers, std::max<std::size_t>(1, jobs_.size() / FILES_PER_THREAD));
    inParallel(readers, [this] { readPapers(); });
    rethrowFailure();
  }

 private:
  // Runs `work` on `count` threads, the calling one among them, and waits for
  // all of them. An exception stops the work everywhere and is kept for
  // rethrowFailure().
  template <typename Work>
  void inParallel(std::size_t count, Work work) {
    auto guarded = [this, &work] {
      try {
        work();
      } catch (...) {
        fail(std::current_exception());
      }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(count > 0 ? count - 1 : 0);
    try {
      for (std::size_t i = 1; i < count; ++i) helpers.emplace_back(guarded);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started and this one do the work.
    }
    guarded();
    for (std::thread& helper : helpers) helper.join();
  }

  void fail(std::exception_ptr error) {
    {
      const std::lock_guard<std::mutex> lock(failureMutex_);
      if (!failure_) failure_ = std::move(error);
    }
    stopped_.store(true);
    // Wakes every reader waiting for a free slot, under its folder's lock so
    // that none misses the news between its test and its wait.
    for (const std::unique_ptr<FolderWork>& work : work_) {
      const std::lock_guard<std::mutex> lock(work->mutex);
      work->slotFreed.notify_all();
    }
  }

  void rethrowFailure() {
    if (failure_) std::rethrow_exception(failure_);
  }

  void listFolders() {
    for (;;) {
      if (stopped_.load()) return;
      const std::size_t index = nextFolder_.fetch_add(1);
      if (index >= folders_.size()) return;
      FolderHistory& history = histories_[index];
      // A folder that cannot be listed (a missing one, for one) has no papers.
      history.listed = platform::listDirectory(folders_[index], &history.entries);
      history.read.reserve(history.entries.size());
      for (const std::string& name : history.entries) {
        if (isPaperFileName(name)) history.read.insert(name);
      }
    }
  }

  // Lays out the papers of every folder as one list of jobs, folder after
  // folder, each in listing order: threads take them in that order, so the
  // papers next in line for a merge are always the ones being read.
  void planReads() {
    work_.reserve(folders_.size());
    for (std::size_t f = 0; f < folders_.size(); ++f) {
      auto work = std::make_unique<FolderWork>();
      work->history = &histories_[f];
      work->folder = &folders_[f];
      const std::vector<std::string>& entries = histories_[f].entries;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (isPaperFileName(entries[i])) work->papers.push_back(i);
      }
      const std::size_t readAhead = std::max<std::size_t>(options_.readAhead, 1);
      work->slots.resize(std::min(readAhead, work->papers.size()));
      work->sampleSize = std::min({SAMPLE_FILES, readAhead, work->papers.size()});
      for (std::size_t k = 0; k < work->papers.size(); ++k) jobs_.emplace_back(f, k);
      work_.push_back(std::move(work));
    }
  }

  void readPapers() {
    std::string path;
    for (;;) {
      if (stopped_.load()) return;
      const std::size_t job = nextJob_.fetch_add(1);
      if (job >= jobs_.size()) return;
      const auto [f, k] = jobs_[job];
      FolderWork& work = *work_[f];
      {
        std::unique_lock<std::mutex> lock(work.mutex);
        work.slotFreed.wait(lock, [&] { return stopped_.load() || k < work.merged + work.slots.size(); });
        if (stopped_.load()) return;
      }
      path.assign(*work.folder).append("/").append(work.history->entries[work.papers[k]]);
      ReadPaper paper;
      paper.status = platform::readRegularFile(path, &paper.content);
      paper.ready = true;
      deposit(work, k, std::move(paper));
    }
  }

  // Puts paper k of `work` in its slot and, when no thread is merging that
  // folder and the papers next in line are there, merges them in order.
  void deposit(FolderWork& work, std::size_t k, ReadPaper paper) {
    std::unique_lock<std::mutex> lock(work.mutex);
    work.slots[k % work.slots.size()] = std::move(paper);
    if (k < work.sampleSize) ++work.sampleRead;
    if (work.merging || work.sampleRead < work.sampleSize) return;
    work.merging = true;
    if (work.merged == 0) reserveFromSample(work);
    while (work.merged < work.papers.size()) {
      ReadPaper& slot = work.slots[work.merged % work.slots.size()];
      if (!slot.ready) break;
      ReadPaper next = std::move(slot);
      slot = ReadPaper{};
      const std::size_t index = work.merged;
      lock.unlock();
      merge(work, index, next);
      next = ReadPaper{};
      lock.lock();
      ++work.merged;
      work.slotFreed.notify_all();
      if (stopped_.load()) return;
    }
    work.merging = false;
  }

  // Sizes the folder's index from its paper count and the questions of its
  // first papers, which are all read before the first text goes in. Called
  // with the folder's lock held, by the one merging thread.
  static void reserveFromSample(FolderWork& work) {
    std::size_t questions = 0;
    for (std::size_t k = 0; k < work.sampleSize; ++k) {
      splitPaperLines(work.slots[k].content, true, [&questions](std::string_view line) {
        if (questionTextOfLine(line)) ++questions;
      });
    }
    if (questions == 0) return;
    const std::size_t estimate = questions * work.papers.size() / work.sampleSize + 1;
    work.history->questions.reserve(estimate + estimate / HEADROOM_DIVISOR);
  }

  static void merge(FolderWork& work, std::size_t index, const ReadPaper& paper) {
    FolderHistory& history = *work.history;
    // Lines read before a read error still count.
    splitPaperLines(paper.content, true, [&history](std::string_view line) {
      if (const std::optional<std::string_view> text = questionTextOfLine(line)) history.questions.insert(*text);
    });
    if (!paper.status.ok()) history.unreadable.push_back({history.entries[work.papers[index]], paper.status});
  }

  const std::vector<std::string>& folders_;
  std::vector<FolderHistory>& histories_;
  const HistoryLoadOptions options_;

  std::atomic<std::size_t> nextFolder_{0};
  std::vector<std::unique_ptr<FolderWork>> work_;
  std::vector<std::pair<std::size_t, std::size_t>> jobs_;  // (folder, paper)
  std::atomic<std::size_t> nextJob_{0};

  std::atomic<bool> stopped_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;
};

}  // namespace

std::vector<FolderHistory> loadHistories(const std::vector<std::string>& folders, HistoryLoadOptions options) {
  std::vector<FolderHistory> histories(folders.size());
  Loader(folders, histories, options).run();
  return histories;
}

}  // namespace qinghe
