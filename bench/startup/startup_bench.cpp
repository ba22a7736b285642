// Start-up with a large history: builds the papers of 30 questions of each
// shape below (9 users x 1,000 papers, 9 x 10,000, 1 x 100,000) in a temporary
// folder, then times the program's start-up (standard input from /dev/null, so
// it ends right after the banner) against the bare I/O floor of one thread and
// of 8 threads reading the same files, rotating the order of the three, and
// reports the medians, their ratios and the program's peak memory per byte of
// question text it holds.
//
// Usage: qinghe_startup_bench QINGHE_BINARY IO_FLOOR_BINARY [ROUNDS [SHAPE]]
// ROUNDS replaces each shape's own number of rounds; SHAPE (1, 2 or 3) runs
// only that shape.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "accounts/password_hash.h"
#include "support/synthetic_history.h"

namespace {

namespace fs = std::filesystem;

using qinghe::bench::QUESTIONS_PER_PAPER;
using qinghe::bench::User;
using qinghe::bench::USERS;
using qinghe::bench::writeHistory;

struct RunResult {
  double seconds = 0;
  long maxRssKiB = 0;
};

// Runs `argv` in `workdir` with standard input from /dev/null and output thrown
// away; returns its wall time and peak memory.
RunResult runChild(const std::string& workdir, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (child == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    if (chdir(workdir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  RunResult result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.maxRssKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", args[0].c_str(), status);
    std::exit(1);
  }
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The program writes the default table when none exists; should this build not
// do that yet, the nine default accounts are written here.
void ensureAccountTable(const fs::path& dir, const std::string& program) {
  runChild(dir.string(), {program});
  if (fs::exists(dir / "accounts.conf")) return;
  std::ofstream out(dir / "accounts.conf");
  for (const User& user : USERS)
    out << user.name << ' ' << user.level << ' ' << qinghe::hashPassword("947").value() << '\n';
}

// A history to measure: how many of the nine users have papers, and how many.
struct Shape {
  std::size_t users;
  int papersPerUser;
  int rounds;
  const char* goal;  // what start-up / serial floor should stay within
};
const Shape SHAPES[] = {
    {9, 1000, 21, "1.0"},
    {9, 10000, 7, "1.0"},
    {1, 100000, 7, "1.3"},
};
// The parallel floor's threads, as many as the program reads with at most.
const char* const PARALLEL_FLOOR_THREADS = "8";

void measure(const Shape& shape, const std::string& program, const std::string& floor, int rounds) {
  char pattern[] = "/tmp/qinghe-startup-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const fs::path dir = pattern;
  ensureAccountTable(dir, program);
  std::vector<std::string> serialArgs{floor};
  std::vector<std::string> parallelArgs{floor, "-j", PARALLEL_FLOOR_THREADS};
  for (const User& user : USERS) {
    serialArgs.emplace_back(user.name);
    parallelArgs.emplace_back(user.name);
  }

  // Peak memory of a start-up with the same accounts and empty folders.
  std::vector<double> emptyRss;
  for (int i = 0; i < 5; ++i) emptyRss.push_back(static_cast<double>(runChild(dir.string(), {program}).maxRssKiB));

  const std::size_t textBytes = writeHistory(dir, shape.users, shape.papersPerUser);

  for (int i = 0; i < 2; ++i) {  // warm the page cache
    runChild(dir.string(), {program});
    runChild(dir.string(), serialArgs);
    runChild(dir.string(), parallelArgs);
  }
  std::vector<double> programTimes, serialTimes, parallelTimes, programRss;
  for (int round = 0; round < rounds; ++round) {
    // Rotate which one goes first, so that none always follows another.
    for (int turn = 0; turn < 3; ++turn) {
      switch ((round + turn) % 3) {
        case 0: {
          const RunResult run = runChild(dir.string(), {program});
          programTimes.push_back(run.seconds);
          programRss.push_back(static_cast<double>(run.maxRssKiB));
          break;
        }
        case 1: serialTimes.push_back(runChild(dir.string(), serialArgs).seconds); break;
        default: parallelTimes.push_back(runChild(dir.string(), parallelArgs).seconds); break;
      }
    }
  }
  fs::remove_all(dir);

  const double programMedian = median(programTimes);
  const double serialMedian = median(serialTimes);
  const double parallelMedian = median(parallelTimes);
  const double extraBytes = (median(programRss) - median(emptyRss)) * 1024.0;
  std::printf("history: %zu users x %d papers x %d questions, %zu bytes of question text\n", shape.users,
              shape.papersPerUser, QUESTIONS_PER_PAPER, textBytes);
  std::printf("  start-up median:              %9.2f ms (%d rounds)\n", programMedian * 1000, rounds);
  std::printf("  serial I/O floor median:      %9.2f ms\n", serialMedian * 1000);
  std::printf("  parallel I/O floor (%s) median: %7.2f ms\n", PARALLEL_FLOOR_THREADS, parallelMedian * 1000);
  std::printf("  start-up / serial floor:      %9.2f x (goal: at most %s)\n", programMedian / serialMedian, shape.goal);
  std::printf("  start-up / parallel floor:    %9.2f x\n", programMedian / parallelMedian);
  std::printf("  peak memory: %.0f KiB over an empty history = %.2f x the text bytes (goal: at most 2)\n",
              extraBytes / 1024.0, extraBytes / static_cast<double>(textBytes));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s QINGHE_BINARY IO_FLOOR_BINARY [ROUNDS [SHAPE]]\n", argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  const std::string floor = fs::absolute(argv[2]).string();
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 0;
  const int only = argc > 4 ? std::atoi(argv[4]) : 0;
  for (std::size_t i = 0; i < std::size(SHAPES); ++i) {
    if (only != 0 && static_cast<std::size_t>(only) != i + 1) continue;
    measure(SHAPES[i], program, floor, rounds > 0 ? rounds : SHAPES[i].rounds);
  }
  return 0;
}
