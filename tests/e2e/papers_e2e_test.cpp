// The real program writes papers into the user folders of a temporary working
// folder and reads them back on the next start: file names, file bytes, the
// saving messages, and the history that keeps every question new to its user.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/account_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe {
namespace {

namespace fs = std::filesystem;
using testing::accountLine;
using testing::ProgramOptions;
using testing::ProgramResult;
using testing::readFile;
using testing::runProgram;
using testing::TempDir;
using testing::writeAccountTable;
using testing::writeFile;

using testing::FIXED_TIME;
using testing::SAVED;

const std::string PAPER_NAME = "2024-03-07-09-05-02.txt";
const std::string SAVE_FAILURE = "文件保存失败! 请检查目录权限。\n";

std::string savedLine(const std::string& path) { return SAVED + path + "\n"; }

// The questions of a paper file, checking its form on the way: "i. text" lines
// numbered from 1, one empty line between two, no line break after the last.
std::vector<std::string> questionsOfPaper(const std::string& content) {
  std::vector<std::string> questions;
  EXPECT_FALSE(content.empty());
  EXPECT_NE(content.back(), '\n');
  EXPECT_EQ(content.find('\r'), std::string::npos);
  std::size_t start = 0;
  for (int number = 1;; ++number) {
    const std::size_t end = content.find("\n\n", start);
    const std::string line = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string prefix = std::to_string(number) + ". ";
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    const std::string text = line.substr(std::min(prefix.size(), line.size()));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.front(), ' ');
    EXPECT_NE(text.back(), ' ');
    questions.push_back(text);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return questions;
}

bool allDistinct(const std::vector<std::string>& texts) {
  return std::set<std::string>(texts.begin(), texts.end()).size() == texts.size();
}

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PapersEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    table_ = {accountLine("张三1", "小学", "947"), accountLine("李四1", "初中", "947"),
              accountLine("王五1", "高中", "947")};
  }

  void SetUp() override { writeAccountTable(dir_.path(), table_); }

  ProgramResult run(const std::string& input, std::function<void()> inChild = {}) {
    ProgramOptions options;
    options.workdir = dir_.path().string();
    options.input = input;
    options.fakeTime = FIXED_TIME;
    options.inChild = std::move(inChild);
    ProgramResult result = runProgram(options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Standard error holds one reason for each failed save, and nothing else.
    std::size_t reasons = 0;
    for (std::size_t at = 0; (at = result.err.find("试卷没有保存（", at)) != std::string::npos; ++at) ++reasons;
    std::size_t failures = 0;
    for (std::size_t at = 0; (at = result.out.find("文件保存失败! 请检查目录权限。\n", at)) != std::string::npos; ++at) ++failures;
    EXPECT_EQ(reasons, failures) << result.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(result.err.begin(), result.err.end(), '\n')), reasons) << result.err;
    return result;
  }

  fs::path at(const std::string& relative) const { return dir_.path() / relative; }

  static inline std::vector<std::string> table_;
  TempDir dir_;
};

TEST_F(PapersEndToEnd, APaperAtEachLevelIsSavedUnderTheTimeWithItsPath) {
  const struct {
    std::string user;
    int count;
  } cases[] = {{"张三1", 10}, {"李四1", 23}, {"王五1", 30}};
  for (const auto& c : cases) {
    const std::string path = c.user + "/" + PAPER_NAME;
    const ProgramResult result = run(c.user + " 947\n" + std::to_string(c.count) + "\n");
    EXPECT_NE(result.out.find(savedLine(path)), std::string::npos) << result.out;
    const std::vector<std::string> questions = questionsOfPaper(readFile(at(path)));
    EXPECT_EQ(questions.size(), static_cast<std::size_t>(c.count)) << c.user;
    EXPECT_TRUE(allDistinct(questions)) << c.user;
    EXPECT_EQ(entriesOf(at(c.user)), std::vector<std::string>{PAPER_NAME}) << c.user;
  }
  // Every account's folder was made at start-up, papers or not.
  for (const std::string user : {"张三1", "李四1", "王五1"}) EXPECT_TRUE(fs::is_directory(at(user))) << user;
}

TEST_F(PapersEndToEnd, TwoPapersInOneSecondKeepBothAndShareNoQuestion) {
  const ProgramResult result = run("张三1 947\n10\n12\n");
  const std::string first = "张三1/" + PAPER_NAME;
  const std::string second = "张三1/2024-03-07-09-05-02-2.txt";
  EXPECT_NE(result.out.find(savedLine(first)), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(savedLine(second)), std::string::npos) << result.out;
  std::vector<std::string> both = questionsOfPaper(readFile(at(first)));
  const std::vector<std::string> more = questionsOfPaper(readFile(at(second)));
  EXPECT_EQ(both.size(), 10u);
  EXPECT_EQ(more.size(), 12u);
  both.insert(both.end(), more.begin(), more.end());
  EXPECT_TRUE(allDistinct(both));
  // No temporary file is left beside the papers.
  EXPECT_EQ(entriesOf(at("张三1")).size(), 2u);
}

TEST_F(PapersEndToEnd, ALaterRunNeverRepeatsAQuestionOfAnEarlierPaper) {
  // The fixed clock gives both runs the same seed, so the second run's generator
  // offers the first run's questions again; all must be refused.
  run("李四1 947\n30\n");
  const std::vector<std::string> earlier = questionsOfPaper(readFile(at("李四1/" + PAPER_NAME)));
  ASSERT_EQ(earlier.size(), 30u);
  // The history comes back from any paper file, here one rewritten with CR LF
  // under another name; the only other paper file holds nothing of it.
  std::string crlf;
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    crlf += (i > 0 ? "\r\n\r\n" : "") + std::to_string(i + 1) + ". " + earlier[i];
  }
  fs::remove(at("李四1/" + PAPER_NAME));
  writeFile(at("李四1/old paper.txt"), crlf);

  const ProgramResult result = run("李四1 947\n30\n");
  EXPECT_NE(result.out.find(savedLine("李四1/" + PAPER_NAME)), std::string::npos) << result.out;
  std::vector<std::string> all = questionsOfPaper(readFile(at("李四1/" + PAPER_NAME)));
  EXPECT_EQ(all.size(), 30u);
  all.insert(all.end(), earlier.begin(), earlier.end());
  EXPECT_TRUE(allDistinct(all));
}

TEST_F(PapersEndToEnd, AUserFolderThatIsAFileFailsEverySave) {
  writeFile(at("张三1"), "not a folder");
  const ProgramResult result = run("张三1 947\n10\n10\n");
  // Nothing is said at start-up; each save says it failed.
  const std::size_t first = result.out.find(SAVE_FAILURE);
  ASSERT_NE(first, std::string::npos) << result.out;
  EXPECT_NE(result.out.find(SAVE_FAILURE, first + 1), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("题目已保存到"), std::string::npos) << result.out;
  EXPECT_EQ(readFile(at("张三1")), "not a folder");
  EXPECT_EQ(entriesOf(dir_.path()), (std::vector<std::string>{"accounts.conf", "张三1", "李四1", "王五1"}));
}

TEST_F(PapersEndToEnd, AFullDiskFailsTheSaveAndLeavesNoFile) {
  // Files of the child may not grow past 64 bytes, less than any paper; the
  // signal is ignored so that the write itself fails.
  const ProgramResult result = run("王五1 947\n10\n", [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_NE(result.out.find(SAVE_FAILURE), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("题目已保存到"), std::string::npos) << result.out;
  EXPECT_TRUE(entriesOf(at("王五1")).empty());
}

}  // namespace
}  // namespace qinghe
