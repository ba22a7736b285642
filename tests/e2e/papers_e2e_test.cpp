// The real program writes papers into the user folders of a temporary working
// folder and reads them back on the next start: file names, file bytes, the
// saving messages, and the history that keeps every question new to its user.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "content/content_options.h"
#include "content/paper_record.h"
#include "support/account_fixture.h"
#include "support/paper_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe {
namespace {

namespace fs = std::filesystem;
using testing::entryNames;
using testing::paperFolderEntries;
using testing::ProgramOptions;
using testing::ProgramResult;
using testing::readFile;
using testing::TempDir;
using testing::writeAccountTable;
using testing::writeFile;

using testing::FIXED_TIME;
using testing::SAVE_FAILURE;
using testing::SAVED;

const std::string PAPER_NAME = "2024-03-07-09-05-02.txt";

std::string savedLine(const std::string& path) { return SAVED + path + "\n"; }

// The questions of a paper file, which must be of the paper form.
std::vector<std::string> questionsOfPaper(const std::string& content) {
  std::string problem;
  std::vector<std::string> questions = testing::questionsOfPaper(content, &problem);
  EXPECT_EQ(problem, "") << content;
  return questions;
}

bool allDistinct(const std::vector<std::string>& texts) {
  return std::set<std::string>(texts.begin(), texts.end()).size() == texts.size();
}

class PapersEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { writeAccountTable(dir_.path(), testing::oneAccountPerLevel()); }

  ProgramResult run(const std::string& input, std::vector<std::string> args = {}) {
    ProgramOptions options = testing::programIn(dir_.path().string(), input);
    options.fakeTime = FIXED_TIME;
    options.args = std::move(args);
    return testing::runToCleanEnd(options);
  }

  fs::path at(const std::string& relative) const { return dir_.path() / relative; }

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
    EXPECT_EQ(paperFolderEntries(at(c.user)), std::vector<std::string>{PAPER_NAME}) << c.user;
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
  EXPECT_EQ(paperFolderEntries(at("张三1")).size(), 2u);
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

TEST_F(PapersEndToEnd, ContentOptionsAreNamedOnceAndEveryPaperMeetsThemWithItsRecordBeside) {
  ContentOptions primary;
  primary.wholeSteps = true;
  primary.maxResult = 20;
  primary.operations = "+-";
  ContentOptions degrees;
  degrees.degrees = true;
  const struct {
    std::string user;
    std::vector<std::string> args;
    ContentOptions options;
    std::string named;
  } cases[] = {
      {"张三1",
       {"--whole-steps", "--max-result", "20", "--operations", "+-"},
       primary,
       "本次出题要求：每一步都是非负整数、结果不超过20、只用 + −\n"},
      {"王五1", {"--degrees"}, degrees, "本次出题要求：角度按度计算\n"},
  };
  for (const auto& c : cases) {
    const std::string path = c.user + "/" + PAPER_NAME;
    const ProgramResult result = run(c.user + " 947\n30\n", c.args);
    EXPECT_EQ(testing::occurrences(result.out, c.named), 1) << result.out;
    EXPECT_NE(result.out.find(savedLine(path)), std::string::npos) << result.out;
    const std::vector<std::string> questions = questionsOfPaper(readFile(at(path)));
    EXPECT_EQ(questions.size(), 30u) << c.user;
    for (const std::string& question : questions) EXPECT_TRUE(meetsContentOptions(question, c.options)) << question;
    const fs::path record = at(c.user) / PAPER_RECORDS_FOLDER / paperRecordKey(questions);
    PaperRecord expected;
    expected.options = c.options;
    EXPECT_EQ(parsePaperRecord(readFile(record)), expected) << c.user;
    EXPECT_EQ(entryNames(at(c.user) / PAPER_RECORDS_FOLDER).size(), 1u) << c.user;
  }
  // Without options nothing is named and no record is written.
  const ProgramResult plain = run("李四1 947\n10\n");
  EXPECT_EQ(plain.out.find("本次出题要求"), std::string::npos) << plain.out;
  EXPECT_FALSE(fs::exists(at("李四1") / PAPER_RECORDS_FOLDER));
}

TEST_F(PapersEndToEnd, OptionsThatTheUpperLevelCannotMeetInRadiansAreRefusedAtEachCount) {
  const ProgramResult result = run("王五1 947\n10\n切换为初中\n10\n", {"--rational-answers"});
  EXPECT_EQ(testing::occurrences(result.out, "高中题目都含三角函数"), 1) << result.out;
  // The same options suit the middle level, whose paper is saved.
  EXPECT_EQ(testing::occurrences(result.out, SAVED), 1) << result.out;
  EXPECT_EQ(paperFolderEntries(at("王五1")).size(), 2u);  // the paper and its records folder
}

TEST_F(PapersEndToEnd, AUserFolderThatIsAFileFailsEverySave) {
  writeFile(at("张三1"), "not a folder");
  const ProgramResult result = run("张三1 947\n10\n10\n");
  // Nothing is said at start-up; each save says it failed.
  EXPECT_EQ(result.out.rfind(testing::BANNER, 0), 0u) << result.out;
  EXPECT_EQ(testing::occurrences(result.out, SAVE_FAILURE), 2) << result.out;
  EXPECT_EQ(testing::occurrences(result.out, SAVED), 0) << result.out;
  EXPECT_EQ(readFile(at("张三1")), "not a folder");
  EXPECT_EQ(entryNames(dir_.path()), (std::vector<std::string>{"accounts.conf", "张三1", "李四1", "王五1"}));
}

// A file named like a paper and larger than the memory is not read: it is an
// unreadable paper, and the run saves as ever.
TEST_F(PapersEndToEnd, AFileNamedLikeAPaperBeyondTheLimitIsUnreadableAndSavingGoesOn) {
  fs::create_directory(at("张三1"));
  testing::writeHugeFile(at("张三1") / "2024-01-01-00-00-00.txt", "1. 1 + 1\n");
  ProgramOptions options = testing::programIn(dir_.path().string(), "张三1 947\n10\n");
  options.fakeTime = FIXED_TIME;
  const ProgramResult result = testing::runProgram(options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "试卷文件无法读取（读取出错），下次保存前再试：张三1/2024-01-01-00-00-00.txt: file too large\n");
  EXPECT_EQ(testing::occurrences(result.out, SAVED), 1) << result.out;
}

}  // namespace
}  // namespace qinghe
