#include "papers/history_loader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "formats/paper_format.h"
#include "platform/file_system.h"

namespace qinghe {

namespace {

// More readers than this gain nothing on a local disk and little on a network
// folder, and would only crowd a shared machine.
constexpr unsigned MAX_THREADS = 8;
// Each thread must have at least this many files to read, or starting it costs
// more than it saves: a few small folders are read by the calling thread.
constexpr std::size_t FILES_PER_THREAD = 32;
// How long the calling thread lists folders alone before helpers join it.
constexpr std::chrono::milliseconds LISTING_ALONE{1};
// A reader takes at most this many papers of a folder at a time, and aims at
// a few batches for each reader in a large folder.
constexpr std::size_t MAX_BATCH = 64;
constexpr std::size_t BATCHES_PER_READER = 8;
// The files whose questions are counted to size a history's index before the
// first text goes in.
constexpr std::size_t SAMPLE_FILES = 64;
// Room beyond the estimate, so that the papers of a session fit without
// rebuilding the index; more would be memory held for nothing.
constexpr std::size_t HEADROOM_DIVISOR = 64;

unsigned defaultThreads() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp(hardware, 1u, MAX_THREADS);
}

// A paper file read, its question texts found and hashed by the thread that
// read it, waiting for its turn to be merged. The texts point into `content`:
// a ReadPaper stays where it is once read (batches move their vector whole).
struct ReadPaper {
  std::string content;
  platform::Status status;
  std::vector<QuestionSet::HashedText> texts;
};

// Consecutive papers of one folder, read by one thread in one go, so that
// threads meet at a folder's lock once a batch rather than once a file.
struct Batch {
  std::vector<ReadPaper> papers;
  bool ready = false;
};

// The papers of one folder: read batch by batch by any thread, merged by one
// thread at a time in listing order. At most `slots.size()` batches are read
// ahead of the merge, so the texts waiting in memory stay a small part of the
// history.
struct FolderWork {
  FolderWork() = default;
  FolderWork(const FolderWork&) = delete;
  FolderWork& operator=(const FolderWork&) = delete;

  FolderHistory* history = nullptr;
  const std::string* folder = nullptr;
  std::vector<std::string_view> papers;  // names in history->read, in listing order
  std::vector<std::string> recorded;     // the names the record of recent saves holds
  std::vector<std::string> vanished;     // papers gone before they could be read
  std::size_t batchSize = 1;
  std::size_t batchCount = 0;
  std::size_t sampleBatches = 0;  // read before the first text goes in

  std::mutex mutex;
  std::condition_variable slotFreed;
  std::vector<Batch> slots;    // batch b waits in slots[b % slots.size()]
  std::size_t merged = 0;      // batches merged so far
  std::size_t sampleRead = 0;  // batches of the sample read so far
  std::size_t waiting = 0;     // readers waiting for a free slot
  bool merging = false;        // one thread is merging
};

class Loader {
 public:
  Loader(platform::FileSystem& fs, const std::vector<std::string>& folders, std::vector<FolderHistory>& histories,
         HistoryLoadOptions options)
      : fs_(fs), folders_(folders), histories_(histories), options_(std::move(options)) {}

  void run() {
    work_.reserve(folders_.size());
    for (std::size_t f = 0; f < folders_.size(); ++f) {
      work_.push_back(std::make_unique<FolderWork>());
      work_[f]->history = &histories_[f];
      work_[f]->folder = &folders_[f];
    }
    listFolders();
    rethrowFailure();
    std::size_t paperCount = 0;
    for (const std::unique_ptr<FolderWork>& work : work_) paperCount += work->papers.size();
    std::size_t readers = 1;
    if (options_.threads != 0) {
      readers = options_.threads;
    } else if (paperCount / FILES_PER_THREAD > 1) {
      readers = std::min<std::size_t>(threadLimit(), paperCount / FILES_PER_THREAD);
    }
    planReads(readers);
    inParallel(std::min(readers, jobs_.size()), [this] { readPapers(); });
    rethrowFailure();
    for (const std::unique_ptr<FolderWork>& work : work_) finish(*work);
  }

 private:
  // Runs `work`; an exception stops the work everywhere and is kept for
  // rethrowFailure().
  template <typename Work>
  void guarded(Work&& work) {
    try {
      work();
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Starts `count` more threads that run `work` guarded.
  template <typename Work>
  void startHelpers(std::size_t count, Work work, std::vector<std::thread>& helpers) {
    try {
      for (std::size_t i = 0; i < count; ++i) helpers.emplace_back([this, work] { guarded(work); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started and the caller do the work.
    }
  }

  // Runs `work` on `count` threads, the calling one among them, and waits for
  // all of them.
  template <typename Work>
  void inParallel(std::size_t count, Work work) {
    std::vector<std::thread> helpers;
    if (count > 1) startHelpers(count - 1, work, helpers);
    guarded(work);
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

  // The threads asked for, or as many as the processors allow. Counting the
  // processors reads a file of the system, so it is done only once there is
  // work to share: a few small local folders are read without it.
  unsigned threadLimit() {
    if (threadLimit_ == 0) threadLimit_ = options_.threads != 0 ? options_.threads : defaultThreads();
    return threadLimit_;
  }

  // Lists the folders on the calling thread and, once that has taken longer
  // than local folders take (each listing of a network folder costs round
  // trips), on helpers too, for the folders left. Local folders are listed
  // without starting a thread.
  void listFolders() {
    std::vector<std::thread> helpers;
    const auto started = std::chrono::steady_clock::now();
    // Threads asked for by number join at once.
    const std::chrono::milliseconds alone = options_.threads != 0 ? std::chrono::milliseconds{0} : LISTING_ALONE;
    guarded([&] {
      while (listNextFolder()) {
        const std::size_t left = folders_.size() - std::min(nextFolder_.load(), folders_.size());
        if (helpers.empty() && left > 0 && std::chrono::steady_clock::now() - started >= alone && threadLimit() > 1) {
          startHelpers(
              std::min<std::size_t>(threadLimit() - 1, left),
              [this] {
                while (listNextFolder()) {
                }
              },
              helpers);
        }
      }
    });
    for (std::thread& helper : helpers) helper.join();
  }

  // Lists the next folder not taken yet; false when there is none.
  bool listNextFolder() {
    if (stopped_.load()) return false;
    const std::size_t index = nextFolder_.fetch_add(1);
    if (index >= folders_.size()) return false;
    FolderHistory& history = histories_[index];
    FolderWork& work = *work_[index];
    // The record of recent saves is read before the listing: a paper saved in
    // between is in the listing or among the saves the record names next.
    work.recorded = startFollowingRecentPapers(fs_, folders_[index], history.read);
    // A folder that cannot be listed (a missing one, for one) has no papers
    // and follows no record.
    std::vector<std::string> entries;
    history.listed = fs_.getFilesInDirectory(folders_[index], &entries);
    if (!history.listed.ok()) {
      history.read = PapersRead{};
      work.recorded.clear();
    }
    // The paper names move into the record of papers read, where the
    // readers find them; the other entries stay for the caller.
    const auto paperCount = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), isPaperFileName));
    history.read.names.reserve(paperCount);
    work.papers.reserve(paperCount);
    for (std::string& name : entries) {
      if (isPaperFileName(name)) {
        work.papers.push_back(history.read.names.insert(name));
      } else {
        history.others.push_back(std::move(name));
      }
    }
    return true;
  }

  // Cuts every folder's papers into batches, a few per reader so that the
  // readers share a large folder evenly, and lays them out as one list of
  // jobs that takes the folders in turn, each in listing order: readers spread
  // over the folders, and within a folder the batches next in line for the
  // merge are always the ones being read.
  void planReads(std::size_t readers) {
    std::size_t mostBatches = 0;
    for (const std::unique_ptr<FolderWork>& work : work_) {
      const std::size_t count = work->papers.size();
      work->batchSize = std::clamp<std::size_t>(count / (readers * BATCHES_PER_READER), 1, MAX_BATCH);
      work->batchCount = (count + work->batchSize - 1) / work->batchSize;
      const std::size_t sampleFiles = std::min(SAMPLE_FILES, count);
      work->sampleBatches = (sampleFiles + work->batchSize - 1) / work->batchSize;
      // Room for every reader's batch and one more each, so that no reader
      // waits for a merge that keeps up.
      work->slots.resize(std::min(work->batchCount, std::max(work->sampleBatches, 2 * readers + 1)));
      mostBatches = std::max(mostBatches, work->batchCount);
    }
    for (std::size_t b = 0; b < mostBatches; ++b) {
      for (std::size_t f = 0; f < work_.size(); ++f) {
        if (b < work_[f]->batchCount) jobs_.emplace_back(f, b);
      }
    }
  }

  void readPapers() {
    std::string path;
    for (;;) {
      if (stopped_.load()) return;
      const std::size_t job = nextJob_.fetch_add(1);
      if (job >= jobs_.size()) return;
      // Named copies, not a structured binding: the lambda below captures b.
      const std::size_t f = jobs_[job].first;
      const std::size_t b = jobs_[job].second;
      FolderWork& work = *work_[f];
      {
        std::unique_lock<std::mutex> lock(work.mutex);
        if (b >= work.merged + work.slots.size()) {
          ++work.waiting;
          work.slotFreed.wait(lock, [&] { return stopped_.load() || b < work.merged + work.slots.size(); });
          --work.waiting;
        }
        if (stopped_.load()) return;
      }
      Batch batch;
      const std::size_t first = b * work.batchSize;
      const std::size_t last = std::min(first + work.batchSize, work.papers.size());
      batch.papers.resize(last - first);
      for (std::size_t k = first; k < last; ++k) {
        path.assign(*work.folder).append("/").append(work.papers[k]);
        ReadPaper& paper = batch.papers[k - first];
        paper.status = options_.readFile ? options_.readFile(path, &paper.content)
                                         : fs_.readRegularFile(path, MAX_HISTORY_FILE_BYTES, &paper.content);
        // Lines read before a read error still count.
        splitPaperLines(paper.content, true, [&paper](std::string_view line) {
          if (const std::optional<std::string_view> text = questionTextOfLine(line)) {
            paper.texts.push_back(QuestionSet::hashed(*text));
          }
        });
      }
      batch.ready = true;
      deposit(work, b, std::move(batch));
    }
  }

  // Puts batch b of `work` in its slot and, when no thread is merging that
  // folder and the batches next in line are there, merges them in order.
  void deposit(FolderWork& work, std::size_t b, Batch batch) {
    std::unique_lock<std::mutex> lock(work.mutex);
    work.slots[b % work.slots.size()] = std::move(batch);
    if (b < work.sampleBatches) ++work.sampleRead;
    if (work.merging || work.sampleRead < work.sampleBatches) return;
    work.merging = true;
    if (work.merged == 0) reserveFromSample(work);
    while (work.merged < work.batchCount) {
      Batch& slot = work.slots[work.merged % work.slots.size()];
      if (!slot.ready) break;
      Batch next = std::move(slot);
      slot = Batch{};
      const std::size_t first = work.merged * work.batchSize;
      lock.unlock();
      merge(work, first, next);
      next = Batch{};
      lock.lock();
      ++work.merged;
      if (work.waiting > 0) work.slotFreed.notify_all();
      if (stopped_.load()) return;
    }
    work.merging = false;
  }

  // Sizes the folder's index from its paper count and the questions of its
  // first papers, which are all read before the first text goes in. Called
  // with the folder's lock held, by the one merging thread.
  static void reserveFromSample(FolderWork& work) {
    std::size_t questions = 0;
    std::size_t files = 0;
    for (std::size_t b = 0; b < work.sampleBatches; ++b) {
      for (const ReadPaper& paper : work.slots[b].papers) {
        ++files;
        questions += paper.texts.size();
      }
    }
    if (questions == 0) return;
    const std::size_t estimate = questions * work.papers.size() / files + 1;
    work.history->questions.reserve(estimate + estimate / HEADROOM_DIVISOR);
  }

  static void merge(FolderWork& work, std::size_t first, const Batch& batch) {
    FolderHistory& history = *work.history;
    for (std::size_t i = 0; i < batch.papers.size(); ++i) {
      const ReadPaper& paper = batch.papers[i];
      history.questions.insertHashed(paper.texts);
      // Every listed paper went into history->read; finish() takes out those
      // that do not count, once no reader looks at the names any more.
      const PaperReadOutcome outcome = outcomeOfPaperRead(paper.status);
      if (outcome == PaperReadOutcome::Vanished) work.vanished.emplace_back(work.papers[first + i]);
      if (outcome == PaperReadOutcome::Unreadable)
        history.unreadable.push_back({std::string(work.papers[first + i]), paper.status});
    }
  }

  // On the calling thread, once every reader has stopped: leaves the folder's
  // papers read as the reread of the store (readNewPapers) takes them. A vanished paper is passed
  // by; an unreadable one waits for the reread; then the papers that the
  // record of recent saves names and the listing did not show are read by name.
  void finish(FolderWork& work) {
    FolderHistory& history = *work.history;
    for (const std::string& name : work.vanished) history.read.names.erase(name);
    for (const UnreadablePaper& paper : history.unreadable) {
      history.read.names.erase(paper.name);
      history.read.unreadable.push_back(paper.name);
    }
    readPapersNamed(fs_, *work.folder, work.recorded, history.questions, history.read, &history.unreadable);
  }

  platform::FileSystem& fs_;
  const std::vector<std::string>& folders_;
  std::vector<FolderHistory>& histories_;
  const HistoryLoadOptions options_;
  unsigned threadLimit_ = 0;  // 0 until threadLimit() is first asked

  std::atomic<std::size_t> nextFolder_{0};
  std::vector<std::unique_ptr<FolderWork>> work_;
  std::vector<std::pair<std::size_t, std::size_t>> jobs_;  // (folder, paper)
  std::atomic<std::size_t> nextJob_{0};

  std::atomic<bool> stopped_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;
};

}  // namespace

std::vector<FolderHistory> loadHistories(platform::FileSystem& fs, const std::vector<std::string>& folders,
                                         HistoryLoadOptions options) {
  std::vector<FolderHistory> histories(folders.size());
  Loader(fs, folders, histories, std::move(options)).run();
  return histories;
}

}  // namespace qinghe
