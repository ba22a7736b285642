// What the folder lock and the reread of other sessions' papers cost each saved
// paper, beside the cost of saving it. The history is the start-up
// benchmark's: 9 users x 1,000 papers x 30 questions, in a temporary folder;
// every case works in one teacher's folder of 1,000 papers, whose papers are
// all read already, so the reread lists the folder and finds nothing new, as
// it does whenever no other session of the teacher has saved meanwhile.
//
// Cases: the save alone (savePaper: write, sync, link, sync the folder), the
// lock alone, the reread alone and its listing alone, lock + reread (the step the save now has in
// front of it) and the whole step. Each saved paper is removed again outside
// the timing, so that the folder keeps its 1,000 papers.
//
// The whole step once more in folders of 1,000, 10,000 and 100,000 papers
// (small papers of three questions, made once per size): what a save costs as
// a teacher's folder grows over the years.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "papers/folder_lock.h"
#include "papers/history_loader.h"
#include "formats/paper_format.h"
#include "papers/paper_store.h"
#include "papers/question_set.h"
#include "support/synthetic_history.h"

namespace {

// The benchmarks measure the disk, through the OS's file system.
qinghe::platform::FileSystem& disk = qinghe::platform::osFileSystem();

namespace fs = std::filesystem;

using qinghe::bench::PAPERS_PER_USER;
using qinghe::bench::QUESTIONS_PER_PAPER;
using qinghe::bench::User;
using qinghe::bench::USERS;
using qinghe::bench::writeHistory;

fs::path historyRoot;

std::string teacherFolder() { return (historyRoot / USERS[0].name).string(); }

// A paper of 30 questions that no history holds.
std::vector<std::string> freshPaper() {
  std::vector<std::string> questions;
  for (int i = 0; i < QUESTIONS_PER_PAPER; ++i) questions.push_back("1000 + " + std::to_string(i) + " * (7 - 3)");
  return questions;
}

std::tm saveTime() {
  const std::time_t when = 1709802302;  // later than every paper of the history
  std::tm localTime{};
  gmtime_r(&when, &localTime);
  return localTime;
}

// Reads `folder` into `questions` and `read` as a start-up does.
void readAtStartUp(const std::string& folder, qinghe::QuestionSet& questions, qinghe::PapersRead& read) {
  std::vector<qinghe::FolderHistory> histories = qinghe::loadHistories(disk, {folder});
  questions = std::move(histories[0].questions);
  read = std::move(histories[0].read);
}

// The history of the teacher's folder as a session holds it after start-up.
struct ReadHistory {
  qinghe::QuestionSet questions;
  qinghe::PapersRead read;
  ReadHistory() { readAtStartUp(teacherFolder(), questions, read); }
};

// The reread under the lock, as the dialogue makes it before a save.
void reread(benchmark::State& state, const std::string& folder, qinghe::QuestionSet& questions,
            qinghe::PapersRead& read) {
  if (!qinghe::readNewPapers(disk, folder, questions, read).ok()) state.SkipWithError("readNewPapers failed");
}

void saveAndRemove(benchmark::State& state, const std::string& folder, const std::tm& when,
                   const std::vector<std::string>& questions) {
  std::string path;
  if (!qinghe::savePaper(disk, folder, when, questions, &path).ok()) state.SkipWithError("savePaper failed");
  state.PauseTiming();
  fs::remove(path);
  state.ResumeTiming();
}

// The save as the dialogue makes it, with the folder's record of recent saves.
void saveNewAndRemove(benchmark::State& state, const std::string& folder, const qinghe::FolderLock& lock,
                      const std::tm& when, const std::vector<std::string>& questions, qinghe::PapersRead& read) {
  std::string path;
  if (!qinghe::saveNewPaper(disk, folder, lock.holding(), when, questions, read, &path).ok())
    state.SkipWithError("saveNewPaper failed");
  state.PauseTiming();
  fs::remove(path);
  state.ResumeTiming();
}

void BM_SavePaper(benchmark::State& state) {
  const std::string folder = teacherFolder();
  const std::tm when = saveTime();
  const std::vector<std::string> questions = freshPaper();
  for (auto _ : state) saveAndRemove(state, folder, when, questions);
}

void BM_Lock(benchmark::State& state) {
  const std::string folder = teacherFolder();
  for (auto _ : state) {
    qinghe::FolderLock lock(disk, folder);
    if (!lock.take().ok()) state.SkipWithError("lock not held");
  }
}

void BM_RereadFindingNothing(benchmark::State& state) {
  ReadHistory history;
  const std::string folder = teacherFolder();
  for (auto _ : state) reread(state, folder, history.questions, history.read);
  state.counters["papers"] = static_cast<double>(history.read.size());
}

// The listing alone that the reread makes, to tell its cost from the lookups.
void BM_ListFolder(benchmark::State& state) {
  const std::string folder = teacherFolder();
  std::vector<std::string> names;
  for (auto _ : state) {
    benchmark::DoNotOptimize(disk.getFilesInDirectory(folder, &names));
    benchmark::DoNotOptimize(names.data());
  }
}

void BM_LockAndReread(benchmark::State& state) {
  ReadHistory history;
  const std::string folder = teacherFolder();
  for (auto _ : state) {
    qinghe::FolderLock lock(disk, folder);
    if (!lock.take().ok()) {
      state.SkipWithError("lock not held");
      break;
    }
    reread(state, folder, history.questions, history.read);
  }
}

void BM_LockRereadAndSave(benchmark::State& state) {
  ReadHistory history;
  const std::string folder = teacherFolder();
  const std::tm when = saveTime();
  const std::vector<std::string> questions = freshPaper();
  for (auto _ : state) {
    qinghe::FolderLock lock(disk, folder);
    if (!lock.take().ok()) {
      state.SkipWithError("lock not held");
      break;
    }
    reread(state, folder, history.questions, history.read);
    saveNewAndRemove(state, folder, lock, when, questions, history.read);
  }
}

// A folder of `papers` small papers beside the history, made on first use.
constexpr int FOLDER_SIZES[] = {1000, 10000, 100000};
std::string folderOfPapers(int papers) {
  const fs::path folder = historyRoot / ("papers-" + std::to_string(papers));
  if (fs::exists(folder)) return folder.string();
  fs::create_directory(folder);
  std::tm when{};
  when.tm_year = 2000 - 1900;
  when.tm_mday = 1;
  for (int i = 0; i < papers; ++i) {
    when.tm_sec = i % 60;
    when.tm_min = (i / 60) % 60;
    when.tm_hour = (i / 3600) % 24;
    when.tm_mday = 1 + (i / 86400);
    std::FILE* file = std::fopen((folder / qinghe::paperFileName(when)).c_str(), "w");
    if (file == nullptr) return folder.string();
    std::fprintf(file, "1. %d + 1\n\n2. %d + 2\n\n3. %d + 3", i, i, i);
    std::fclose(file);
  }
  return folder.string();
}

void BM_LockRereadAndSaveByFolderSize(benchmark::State& state) {
  const std::string folder = folderOfPapers(static_cast<int>(state.range(0)));
  qinghe::QuestionSet questions;
  qinghe::PapersRead read;
  readAtStartUp(folder, questions, read);
  const std::tm when = saveTime();
  const std::vector<std::string> paper = freshPaper();
  for (auto _ : state) {
    qinghe::FolderLock lock(disk, folder);
    if (!lock.take().ok()) {
      state.SkipWithError("lock not held");
      break;
    }
    reread(state, folder, questions, read);
    saveNewAndRemove(state, folder, lock, when, paper, read);
  }
  state.counters["papers"] = static_cast<double>(read.size());
}

BENCHMARK(BM_SavePaper)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Lock)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RereadFindingNothing)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LockAndReread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LockRereadAndSave)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LockRereadAndSaveByFolderSize)
    ->Arg(FOLDER_SIZES[0])
    ->Arg(FOLDER_SIZES[1])
    ->Arg(FOLDER_SIZES[2])
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/qinghe-papers-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  historyRoot = pattern;
  writeHistory(historyRoot);
  std::printf("history: %zu users x %d papers x %d questions in %s\n", std::size(USERS), PAPERS_PER_USER,
              QUESTIONS_PER_PAPER, pattern);
  // Every folder is made, and on the disk, before the first timing: a save's
  // flush would otherwise also flush the making of the folder measured.
  for (const int papers : FOLDER_SIZES) folderOfPapers(papers);
  sync();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(historyRoot);
  return 0;
}
