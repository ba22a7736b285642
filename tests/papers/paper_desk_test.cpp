#include "papers/paper_desk.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "generators/primary_question_generator.h"
#include "generators/random_source.h"
#include "formats/paper_format.h"
#include "support/temp_dir.h"

namespace qinghe {
namespace {

using testing::readFile;
using testing::ScopedWorkingDirectory;
using testing::TempDir;
using testing::writeFile;

const std::string TEACHER = "张三1";

// A desk in a fresh working folder with one teacher, as the program opens it.
class PaperDeskTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(desk_.open({TEACHER}).size(), 1u); }

  IssueResult issue(PaperDesk& desk, int count, int papers = 1) {
    return desk.issue(PaperRequest{TEACHER, "小学", count, &generator_, papers});
  }

  TempDir dir_;
  ScopedWorkingDirectory cwd_{dir_.path()};
  PrimaryQuestionGenerator generator_;
  PaperDesk desk_{platform::osFileSystem()};
};

TEST_F(PaperDeskTest, IssuesAPaperSavedWholeWhoseQuestionsAreInTheHistory) {
  seedRandom(7);
  const IssueResult result = issue(desk_, 12);
  ASSERT_EQ(result.papers.size(), 1u);
  const IssuedPaper& paper = result.papers.front();
  ASSERT_TRUE(paper.status.ok()) << paper.status.toString();
  ASSERT_EQ(paper.questions.size(), 12u);
  EXPECT_EQ(readFile(paper.savedPath), formatPaper(paper.questions));
  EXPECT_TRUE(paper.savedPath.starts_with(TEACHER + "/"));
  for (const std::string& question : paper.questions) EXPECT_TRUE(desk_.historyOf(TEACHER)->contains(question));
  EXPECT_EQ(desk_.historyOf(TEACHER)->size(), 12u);
  EXPECT_TRUE(result.unreadable.empty());
}

TEST_F(PaperDeskTest, VersionsForAClassAreSavedApartAndShareNoQuestion) {
  seedRandom(11);
  const IssueResult result = issue(desk_, 30, 3);
  ASSERT_EQ(result.papers.size(), 3u);
  std::set<std::string> all;
  std::set<std::string> paths;
  for (const IssuedPaper& paper : result.papers) {
    ASSERT_TRUE(paper.status.ok()) << paper.status.toString();
    ASSERT_EQ(paper.questions.size(), 30u);
    EXPECT_EQ(readFile(paper.savedPath), formatPaper(paper.questions));
    all.insert(paper.questions.begin(), paper.questions.end());
    paths.insert(paper.savedPath);
  }
  EXPECT_EQ(all.size(), 90u);
  EXPECT_EQ(paths.size(), 3u);
}

TEST_F(PaperDeskTest, APaperThatAnotherSessionSavedIsNeverGivenAgain) {
  // Another session of the same teacher, opened at the same time.
  PaperDesk other{platform::osFileSystem()};
  ASSERT_EQ(other.open({TEACHER}).size(), 1u);
  seedRandom(3);
  const IssueResult first = issue(other, 30);
  ASSERT_TRUE(first.papers.front().status.ok());
  // The same draws again: without the reread under the lock they would give
  // the same questions.
  seedRandom(3);
  const IssueResult second = issue(desk_, 30);
  ASSERT_TRUE(second.papers.front().status.ok());
  const std::set<std::string> earlier(first.papers.front().questions.begin(), first.papers.front().questions.end());
  for (const std::string& question : second.papers.front().questions)
    EXPECT_EQ(earlier.count(question), 0u) << question;
  EXPECT_EQ(desk_.historyOf(TEACHER)->size(), 60u);
}

TEST_F(PaperDeskTest, WithoutTheLockNothingIsAssembledOrSaved) {
  // A file where the teacher's folder should be: no lock can be made in it.
  PaperDesk desk{platform::osFileSystem()};
  writeFile("李四1", "");
  ASSERT_EQ(desk.open({"李四1"}).size(), 1u);
  ScriptedDraws draws({});
  const IssueResult result = desk.issue(PaperRequest{"李四1", "小学", 10, &generator_, 2});
  ASSERT_EQ(result.papers.size(), 2u);
  for (const IssuedPaper& paper : result.papers) {
    EXPECT_FALSE(paper.status.ok());
    EXPECT_EQ(paper.failedAt, IssueStep::Lock);
    EXPECT_TRUE(paper.questions.empty());
    EXPECT_TRUE(paper.savedPath.empty());
  }
  EXPECT_EQ(draws.consumed(), 0u);
  EXPECT_EQ(desk.historyOf("李四1")->size(), 0u);
}

}  // namespace
}  // namespace qinghe
