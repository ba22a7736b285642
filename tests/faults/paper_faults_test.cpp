// Papers under faults, with the real program: a full disk, kills at chosen
// moments of a run of saves, a user folder removed while it runs, and a
// history file of megabytes of binary garbage. No earlier paper may be lost,
// every failure must be reported, and every paper file must be whole.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/math_paper_generator.h"
#include "faults/live_program.h"
#include "formats/paper_format.h"
#include "support/account_fixture.h"
#include "support/paper_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"
#include "platform/file_system.h"

namespace qinghe::testing {
namespace {

// The tests work in real folders, on the OS's file system.
platform::FileSystem& disk = platform::osFileSystem();

namespace fs = std::filesystem;

// The questions of every paper file of `folder`, each file checked to be whole:
// of the paper form, with 10 to 30 questions.
std::set<std::string> questionsOfWholePapers(const fs::path& folder, int* papers) {
  std::set<std::string> questions;
  for (const auto& [name, content] : paperFolderContents(folder)) {
    if (!isPaperFileName(name)) continue;
    std::string problem;
    const std::vector<std::string> texts = questionsOfPaper(content, &problem);
    EXPECT_EQ(problem, "") << folder / name;
    EXPECT_TRUE(texts.size() >= 10 && texts.size() <= 30) << folder / name << ": " << texts.size() << " questions";
    questions.insert(texts.begin(), texts.end());
    ++*papers;
  }
  return questions;
}

TEST(PaperFaults, FullDiskReportsTheFailureAndKeepsEarlierPapers) {
  TempDir dir;
  writeAccountTable(dir.path(), oneAccountPerLevel());
  ProgramOptions firstRun = programIn(dir.path().string(), "张三1 947\n10\n-1\n");
  firstRun.fakeTime = FIXED_TIME;
  const ProgramResult first = runToCleanEnd(firstRun);
  ASSERT_EQ(occurrences(first.out, SAVED), 1) << first.out;
  const auto earlier = paperFolderContents(dir.path() / "张三1");
  ASSERT_EQ(earlier.size(), 1u);

  // The limit on file size stands for a full disk: no byte fits, one byte
  // fits, or less than the shortest paper of ten questions.
  for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{64}}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    ProgramOptions fullDisk = programIn(dir.path().string(), "张三1 947\n10\n30\n-1\n");
    fullDisk.fakeTime = FIXED_TIME + 60;
    fullDisk.inChild = [limit] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit fsize{limit, limit};
      setrlimit(RLIMIT_FSIZE, &fsize);
    };
    // Each failure comes with its reason on standard error, and with nothing else.
    const ProgramResult full = runToCleanEnd(fullDisk);
    EXPECT_EQ(occurrences(full.out, SAVE_FAILURE), 2) << full.out;
    EXPECT_EQ(occurrences(full.out, SAVED), 0) << full.out;
    // The dialogue went on after each failure: two more work prompts, then the login prompt.
    EXPECT_EQ(occurrences(full.out, WORK_PROMPT_END), 3) << full.out;
    EXPECT_EQ(paperFolderContents(dir.path() / "张三1"), earlier) << "no half paper or temporary file may stay";
  }
}

// The hidden files of `folder` with their sizes: what a session that waits in
// vain may be waiting for.
std::string hiddenFiles(const fs::path& folder) {
  std::string listed;
  for (const auto& [name, content] : paperFolderContents(folder)) {
    if (name[0] == '.') listed += " " + name + " (" + std::to_string(content.size()) + " bytes)";
  }
  return listed.empty() ? " none" : listed;
}

// Where in a run of saves the kill falls.
enum class KillMoment {
  // After the n-th saved paper, with thousands of counts waiting in the pipe:
  // somewhere in one of the following saves.
  AfterSavedWithMoreWaiting,
  // After the n-th saved paper, at the work prompt, between two saves.
  AfterSavedAtThePrompt,
  // Right after one more count is sent, without waiting for a reply: while
  // that paper is being made and saved.
  RightAfterACount,
};

TEST(PaperFaults, KilledAtAnyMomentLeavesOnlyWholePapers) {
  TempDir dir;
  const std::vector<std::string> users = {"张三1", "李四1"};
  writeAccountTable(dir.path(), oneAccountPerLevel());
  std::string counts;
  for (int i = 0; i < 3000; ++i) counts += std::to_string(10 + i % 21) + "\n";

  constexpr int RUNS = 30;
  std::map<std::string, std::vector<std::string>> announced;
  for (int run = 0; run < RUNS; ++run) {
    const std::string& user = users[run % 2];
    const int saves = 1 + run % 4;
    const auto moment = static_cast<KillMoment>(run % 3);
    SCOPED_TRACE("run " + std::to_string(run) + ": killed after " + std::to_string(saves) + " saves, moment " +
                 std::to_string(run % 3));
    LiveProgram program(dir.path().string());
    program.send(user + " 947\n");
    if (moment == KillMoment::AfterSavedWithMoreWaiting) {
      // The whole stream fits in the pipe, so the program saves as fast as it can.
      program.send(counts);
      ASSERT_TRUE(program.waitFor(SAVED, saves, 20000))
          << program.output() << "\nhidden files:" << hiddenFiles(dir.path() / user);
    } else {
      for (int saved = 1; saved <= saves; ++saved) {
        program.send(std::to_string(10 + (run + saved) % 21) + "\n");
        ASSERT_TRUE(program.waitFor(SAVED, saved, 20000))
            << program.output() << "\nhidden files:" << hiddenFiles(dir.path() / user);
      }
      if (moment == KillMoment::RightAfterACount) program.send("30\n");
    }
    program.kill();
    const int status = program.wait(10000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status << "\n" << program.output();
    for (const std::string& path : savedPaths(program.output())) announced[user].push_back(path);
  }

  // A temporary paper left by a crash must never count as a paper.
  const std::string leftOver = "1. 1001 + 1001\n\n2. 1002 + 1002";
  writeFile(dir.path() / users[0] / ".paper-99999-0.tmp", leftOver);

  int papers = 0;
  std::map<std::string, std::set<std::string>> before;
  for (const std::string& user : users) before[user] = questionsOfWholePapers(dir.path() / user, &papers);
  // Every paper the program said it saved is there; a kill may only lose the one in the making.
  std::size_t announcedCount = 0;
  for (const auto& [user, paths] : announced) {
    announcedCount += paths.size();
    for (const std::string& path : paths) EXPECT_TRUE(fs::is_regular_file(dir.path() / path)) << path;
  }
  EXPECT_GE(static_cast<std::size_t>(papers), announcedCount);

  {
    // The next start reads exactly the whole papers.
    ScopedWorkingDirectory inDir(dir.path());
    std::istringstream in;
    std::ostringstream out;
    MathPaperGenerator generator(disk, Console{in, out});
    for (const std::string& user : users) {
      const QuestionSet* history = generator.historyOf(user);
      ASSERT_NE(history, nullptr);
      EXPECT_EQ(history->size(), before[user].size()) << user;
      for (const std::string& text : before[user]) EXPECT_TRUE(history->contains(text)) << text;
    }
    EXPECT_FALSE(generator.historyOf(users[0])->contains("1001 + 1001"));
  }

  // A further run's papers repeat none of them.
  const auto known = paperFolderContents(dir.path() / users[0]);
  const ProgramResult next = runProgram(programIn(dir.path().string(), users[0] + " 947\n30\n30\n30\n-1\n"));
  ASSERT_EQ(occurrences(next.out, SAVED), 3) << next.out;
  for (const auto& [name, content] : paperFolderContents(dir.path() / users[0])) {
    if (known.count(name) != 0) {
      EXPECT_EQ(content, known.at(name)) << "an earlier paper changed: " << name;
      continue;
    }
    std::string problem;
    for (const std::string& text : questionsOfPaper(content, &problem)) {
      EXPECT_EQ(before[users[0]].count(text), 0u) << "repeated: " << text;
    }
    EXPECT_EQ(problem, "") << name;
  }
}

TEST(PaperFaults, UserFolderRemovedWhileRunningFailsTheSaveAndGoesOn) {
  TempDir dir;
  writeAccountTable(dir.path(), oneAccountPerLevel());
  LiveProgram program(dir.path().string());
  program.send("张三1 947\n10\n");
  ASSERT_TRUE(program.waitFor(SAVED, 1, 20000)) << program.output();
  // The work prompt that follows comes once the save is over, lock and all.
  ASSERT_TRUE(program.waitFor("来切换题目类型: ", 2, 20000)) << program.output();
  fs::remove_all(dir.path() / "张三1");

  program.send("12\n切换为高中\n30\n");
  EXPECT_TRUE(program.waitFor(SAVE_FAILURE, 2, 20000)) << program.output();
  program.send("-1\n");
  program.closeInput();
  const int status = program.wait(20000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.output();
  EXPECT_EQ(occurrences(program.output(), LOGIN_PROMPT), 2) << program.output();
  EXPECT_FALSE(fs::exists(dir.path() / "张三1")) << "the folder is made again only at the next start";
}

// Bytes that look like nothing: every value, NULs, lone CRs, bytes above 0x7F,
// digits and full stops, from a fixed mixing of the position.
std::string garbage(std::size_t size, std::size_t seed) {
  std::string bytes(size, '\0');
  std::size_t state = seed * 0x9E3779B97F4A7C15u + 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST(PaperFaults, HistoryOfMegabytesOfGarbageStillCountsItsValidLines) {
  TempDir dir;
  writeAccountTable(dir.path(), oneAccountPerLevel());
  fs::create_directory(dir.path() / "张三1");
  std::string content;
  std::vector<std::string> markers;
  for (int block = 0; block < 64; ++block) {
    std::string noise = garbage(block == 10 ? 300000 : 60000 + block * 7, block);
    if (block == 10) std::replace(noise.begin(), noise.end(), '\n', 'x');  // one line longer than a read
    content += noise;
    markers.push_back("marker " + std::to_string(block) + " + 1");
    content += "\n" + std::to_string(block + 1) + ". " + markers.back() + (block % 2 == 0 ? "\n" : "\r\n");
  }
  markers.push_back("last + 1");
  content += "\n9. " + markers.back();  // the last line, with no line break after it
  writeFile(dir.path() / "张三1" / "garbage.txt", content);

  {
    ScopedWorkingDirectory inDir(dir.path());
    std::istringstream in;
    std::ostringstream out;
    MathPaperGenerator generator(disk, Console{in, out});
    const QuestionSet* history = generator.historyOf("张三1");
    ASSERT_NE(history, nullptr);
    for (const std::string& marker : markers) EXPECT_TRUE(history->contains(marker)) << marker;
  }

  const ProgramResult result = runProgram(programIn(dir.path().string(), "张三1 947\n10\n-1\n"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.find(BANNER), 0u) << result.out.substr(0, 200);
  EXPECT_EQ(occurrences(result.out, SAVED), 1);
  EXPECT_EQ(readFile(dir.path() / "张三1" / "garbage.txt"), content);
}

}  // namespace
}  // namespace qinghe::testing
