// Papers under faults, with the real program: a full disk, kills at random
// moments during a stream of saves, a user folder removed while it runs, and a
// history file of megabytes of binary garbage. No earlier paper may be lost,
// every failure must be reported, and every paper file must be whole.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/console_texts.h"
#include "dialogue/math_paper_generator.h"
#include "faults/live_program.h"
#include "papers/paper_format.h"
#include "support/account_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qinghe::testing {
namespace {

namespace fs = std::filesystem;


constexpr long long FAKE_NOW = 1709802302;  // 2024-03-07 09:05:02 UTC
const std::string SAVE_SUCCESS(texts::SAVE_SUCCESS);
const std::string SAVE_FAILURE(texts::SAVE_FAILURE);

// Every entry of `folder` and its bytes.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    entries[entry.path().filename().string()] = entry.is_regular_file() ? readFile(entry.path()) : "<dir>";
  }
  return entries;
}

// Parses a paper file strictly: "1. text", an empty line, "2. text", ... with
// no line break after the last question and 10 to 30 questions. Returns the
// texts, or sets *problem.
std::vector<std::string> parseWholePaper(const std::string& content, std::string* problem) {
  std::vector<std::string> texts;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = content.find('\n', start);
    lines.push_back(content.substr(start, feed == std::string::npos ? std::string::npos : feed - start));
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i % 2 == 1) {
      if (!lines[i].empty()) *problem = "no empty line after question " + std::to_string(texts.size());
    } else {
      const std::string number = std::to_string(i / 2 + 1) + ". ";
      if (lines[i].rfind(number, 0) != 0 || lines[i].size() == number.size()) {
        *problem = "line " + std::to_string(i + 1) + " is not question " + std::to_string(i / 2 + 1);
      } else {
        texts.push_back(lines[i].substr(number.size()));
      }
    }
    if (!problem->empty()) return {};
  }
  if (lines.size() % 2 == 0) *problem = "the paper ends with a line break";
  if (texts.size() < 10 || texts.size() > 30) *problem = std::to_string(texts.size()) + " questions";
  return texts;
}

// The questions of every paper file of `folder`, each file checked to be whole.
std::set<std::string> questionsOfWholePapers(const fs::path& folder, int* papers) {
  std::set<std::string> questions;
  for (const auto& [name, content] : folderContents(folder)) {
    if (!isPaperFileName(name)) continue;
    std::string problem;
    const std::vector<std::string> texts = parseWholePaper(content, &problem);
    EXPECT_EQ(problem, "") << folder / name;
    questions.insert(texts.begin(), texts.end());
    ++*papers;
  }
  return questions;
}

TEST(PaperFaults, FullDiskReportsTheFailureAndKeepsEarlierPapers) {
  TempDir dir;
  writeAccountTable(dir.path(), {accountLine("张三1", "小学", "947")});
  ProgramOptions firstRun = programIn(dir.path().string(), "张三1 947\n10\n-1\n");
  firstRun.fakeTime = FAKE_NOW;
  const ProgramResult first = runProgram(firstRun);
  ASSERT_EQ(occurrences(first.out, SAVE_SUCCESS), 1) << first.out;
  const auto earlier = folderContents(dir.path() / "张三1");
  ASSERT_EQ(earlier.size(), 1u);

  // The limit on file size stands for a full disk: no byte fits, one byte
  // fits, or less than the shortest paper of ten questions.
  for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{64}}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    ProgramOptions fullDisk = programIn(dir.path().string(), "张三1 947\n10\n30\n-1\n");
    fullDisk.fakeTime = FAKE_NOW + 60;
    fullDisk.inChild = [limit] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit fsize{limit, limit};
      setrlimit(RLIMIT_FSIZE, &fsize);
    };
    const ProgramResult full = runProgram(fullDisk);
    EXPECT_EQ(full.exitCode, 0) << full.out;
    EXPECT_EQ(occurrences(full.out, SAVE_FAILURE), 2) << full.out;
    EXPECT_EQ(occurrences(full.out, SAVE_SUCCESS), 0) << full.out;
    // The dialogue went on after each failure: two more work prompts, then the login prompt.
    EXPECT_EQ(occurrences(full.out, std::string(texts::WORK_PROMPT_SECOND_LINE)), 3) << full.out;
    EXPECT_EQ(folderContents(dir.path() / "张三1"), earlier) << "no half paper or temporary file may stay";
  }
}

TEST(PaperFaults, KilledAtRandomMomentsLeavesOnlyWholePapers) {
  TempDir dir;
  const std::vector<std::string> users = {"张三1", "李四1"};
  writeAccountTable(dir.path(), {accountLine(users[0], "小学", "947"), accountLine(users[1], "初中", "947")});
  std::string counts;
  for (int i = 0; i < 3000; ++i) counts += std::to_string(10 + i % 21) + "\n";

  constexpr int RUNS = 30;
  for (int run = 0; run < RUNS; ++run) {
    LiveProgram program(dir.path().string());
    program.send(users[run % 2] + " 947\n");
    // The whole stream fits in the pipe, so the program saves as fast as it can.
    program.send(counts);
    // Spread over a few milliseconds to a few hundred, in no order.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + (run * 97) % 300));
    program.kill();
    const int status = program.wait(10000);
    ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status));
  }

  // A temporary paper left by a crash must never count as a paper.
  const std::string leftOver = "1. 1001 + 1001\n\n2. 1002 + 1002";
  writeFile(dir.path() / users[0] / ".paper-99999-0.tmp", leftOver);

  int papers = 0;
  std::map<std::string, std::set<std::string>> before;
  for (const std::string& user : users) before[user] = questionsOfWholePapers(dir.path() / user, &papers);
  EXPECT_GT(papers, RUNS) << "the runs were killed before they saved enough to test anything";

  {
    // The next start reads exactly the whole papers.
    ScopedWorkingDirectory inDir(dir.path());
    std::istringstream in;
    std::ostringstream out;
    MathPaperGenerator generator(Console{in, out});
    for (const std::string& user : users) {
      const QuestionSet* history = generator.historyOf(user);
      ASSERT_NE(history, nullptr);
      EXPECT_EQ(history->size(), before[user].size()) << user;
      for (const std::string& text : before[user]) EXPECT_TRUE(history->contains(text)) << text;
    }
    EXPECT_FALSE(generator.historyOf(users[0])->contains("1001 + 1001"));
  }

  // A further run's papers repeat none of them.
  const auto known = folderContents(dir.path() / users[0]);
  const ProgramResult next = runProgram(programIn(dir.path().string(), users[0] + " 947\n30\n30\n30\n-1\n"));
  ASSERT_EQ(occurrences(next.out, SAVE_SUCCESS), 3) << next.out;
  for (const auto& [name, content] : folderContents(dir.path() / users[0])) {
    if (known.count(name) != 0) {
      EXPECT_EQ(content, known.at(name)) << "an earlier paper changed: " << name;
      continue;
    }
    std::string problem;
    for (const std::string& text : parseWholePaper(content, &problem)) {
      EXPECT_EQ(before[users[0]].count(text), 0u) << "repeated: " << text;
    }
    EXPECT_EQ(problem, "") << name;
  }
}

TEST(PaperFaults, UserFolderRemovedWhileRunningFailsTheSaveAndGoesOn) {
  TempDir dir;
  writeAccountTable(dir.path(), {accountLine("张三1", "小学", "947")});
  LiveProgram program(dir.path().string());
  program.send("张三1 947\n10\n");
  ASSERT_TRUE(program.waitFor(SAVE_SUCCESS, 1, 20000)) << program.output();
  fs::remove_all(dir.path() / "张三1");

  program.send("12\n切换为高中\n30\n");
  EXPECT_TRUE(program.waitFor(SAVE_FAILURE, 2, 20000)) << program.output();
  program.send("-1\n");
  program.closeInput();
  const int status = program.wait(20000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.output();
  EXPECT_EQ(occurrences(program.output(), std::string(texts::LOGIN_PROMPT)), 2) << program.output();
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
  writeAccountTable(dir.path(), {accountLine("张三1", "小学", "947")});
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
    MathPaperGenerator generator(Console{in, out});
    const QuestionSet* history = generator.historyOf("张三1");
    ASSERT_NE(history, nullptr);
    for (const std::string& marker : markers) EXPECT_TRUE(history->contains(marker)) << marker;
  }

  const ProgramResult result = runProgram(programIn(dir.path().string(), "张三1 947\n10\n-1\n"));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.find(std::string(texts::BANNER)), 0u) << result.out.substr(0, 200);
  EXPECT_EQ(occurrences(result.out, SAVE_SUCCESS), 1);
  EXPECT_EQ(readFile(dir.path() / "张三1" / "garbage.txt"), content);
}

}  // namespace
}  // namespace qinghe::testing
