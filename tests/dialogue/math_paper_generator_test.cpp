/*
 * Tests one object that joins login, choice of level, question generation and each user's question
 * history. The tests build it from an account table in memory and call its methods directly, while
 * the last one reads the table from a file and drives the whole console loop. Each test starts in
 * a temporary folder made its working folder, so relative paths land there. Login comes before
 * switching or generating, and the chosen level is checked both by name and by the concrete
 * generator class behind it.
 */
#include "dialogue/math_paper_generator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/password_hash.h"
#include "generators/high_question_generator.h"
#include "generators/middle_question_generator.h"
#include "generators/primary_question_generator.h"
#include "support/account_fixture.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "platform/file_system.h"

namespace qinghe {
namespace {

// The tests work in real folders, on the OS's file system.
platform::FileSystem& disk = platform::osFileSystem();

using testing::ScopedWorkingDirectory;
using testing::TempDir;

// Hashing is slow by design, so each password is hashed once for the whole suite.
const std::string& storedFormOf(const std::string& password) {
  // A std::map does not move its entries when it grows, and a static lives to the end of the
  // process, so the references handed out stay valid.
  static std::map<std::string, std::string> cache;
  auto found = cache.find(password);
  if (found == cache.end()) found = cache.emplace(password, hashPassword(password).value()).first;
  return found->second;
}

// The stored form is the second field and the level the third, the reverse of the order of these
// parameters. Accounts with the same password share one stored form, salt included.
Account account(const std::string& name, const std::string& level, const std::string& password = "947") {
  return Account{name, storedFormOf(password), level};
}

// Two accounts share the lowest level, so that the history test can compare two users whose level
// is the same.
std::vector<Account> defaultLikeTable() {
  return {account("张三1", "小学"), account("张三2", "小学"), account("李四2", "初中"), account("王五3", "高中")};
}

template <typename Generator>
bool holds(const MathPaperGenerator& paper) {
  // A dynamic_cast of a null pointer gives null, so this is false too while nobody is logged in.
  return dynamic_cast<const Generator*>(paper.currentGenerator()) != nullptr;
}

// Runs the object in a fresh working folder with empty console streams.
class MathPaperGeneratorTest : public ::testing::Test {
 protected:
  // A second call replaces the object, so a reference from an earlier call must not be used after
  // it.
  MathPaperGenerator& make(std::vector<Account> table) {
    paper_ = std::make_unique<MathPaperGenerator>(disk, Console{in_, out_}, std::move(table));
    return *paper_;
  }

  // The order of these members matters: the folder must exist before it is entered, and
  // destruction in reverse order ends the object and its streams first, then leaves the folder,
  // then removes it.
  TempDir dir_;
  ScopedWorkingDirectory cwd_{dir_.path()};
  std::istringstream in_;
  std::ostringstream out_;
  std::unique_ptr<MathPaperGenerator> paper_;
};

TEST_F(MathPaperGeneratorTest, StartsLoggedOutWithEveryUserFolderPreparedAndNothingWritten) {
  MathPaperGenerator& paper = make(defaultLikeTable());
  EXPECT_FALSE(paper.loggedIn());
  EXPECT_EQ(paper.loggedInUser(), "");
  EXPECT_EQ(paper.level(), "");
  EXPECT_EQ(paper.currentGenerator(), nullptr);
  // The folders and the empty histories come from the constructor alone, since nobody has logged
  // in yet.
  for (const char* name : {"张三1", "张三2", "李四2", "王五3"}) {
    EXPECT_TRUE(std::filesystem::is_directory(testing::pathOf(name))) << name;
    ASSERT_NE(paper.historyOf(name), nullptr) << name;
    EXPECT_EQ(paper.historyOf(name)->size(), 0u);
  }
  EXPECT_EQ(out_.str(), "");
}

TEST_F(MathPaperGeneratorTest, LoginSetsUserLevelAndAGeneratorOfThatLevel) {
  MathPaperGenerator& paper = make(defaultLikeTable());
  ASSERT_TRUE(paper.login("张三1", "947"));
  EXPECT_TRUE(paper.loggedIn());
  EXPECT_EQ(paper.loggedInUser(), "张三1");
  EXPECT_EQ(paper.level(), "小学");
  EXPECT_TRUE(holds<PrimaryQuestionGenerator>(paper));

  paper.logout();
  EXPECT_FALSE(paper.loggedIn());
  EXPECT_EQ(paper.loggedInUser(), "");
  EXPECT_EQ(paper.level(), "");
  ASSERT_TRUE(paper.login("李四2", "947"));
  EXPECT_EQ(paper.level(), "初中");
  EXPECT_TRUE(holds<MiddleQuestionGenerator>(paper));

  paper.logout();
  ASSERT_TRUE(paper.login("王五3", "947"));
  EXPECT_EQ(paper.level(), "高中");
  EXPECT_TRUE(holds<HighQuestionGenerator>(paper));
}

TEST_F(MathPaperGeneratorTest, FailedLoginChangesNothing) {
  MathPaperGenerator& paper = make(defaultLikeTable());
  // One object takes all the attempts in a row, so state left behind by one failure would show up
  // after the next.
  const struct {
    const char* name;
    const char* password;
  } attempts[] = {
      {"张三1", "948"},   // wrong password
      {"张三1", ""},      // empty password
      {"赵六1", "947"},   // unknown user
      {"张三１", "947"},  // full-width digit one
      {"张三1 ", "947"},  // names are compared byte for byte
      {"947", "张三1"},   // swapped words
  };
  for (const auto& attempt : attempts) {
    EXPECT_FALSE(paper.login(attempt.name, attempt.password)) << attempt.name << ' ' << attempt.password;
    EXPECT_FALSE(paper.loggedIn());
    EXPECT_EQ(paper.loggedInUser(), "");
    EXPECT_EQ(paper.level(), "");
    EXPECT_EQ(paper.currentGenerator(), nullptr);
  }
}

TEST_F(MathPaperGeneratorTest, AccountsSharingANameAreTriedInTableOrder) {
  // Password b fits only the second line, so the search must go on past a line with the right name
  // and the wrong password. Password a fits the first and third lines, and the level must be that
  // of the first.
  MathPaperGenerator& paper =
      make({account("张三", "小学", "a"), account("张三", "高中", "b"), account("张三", "初中", "a")});
  ASSERT_TRUE(paper.login("张三", "b"));
  EXPECT_EQ(paper.level(), "高中");
  paper.logout();
  ASSERT_TRUE(paper.login("张三", "a"));  // the first matching line wins
  EXPECT_EQ(paper.level(), "小学");
}

TEST_F(MathPaperGeneratorTest, EmptyTableRefusesEveryLogin) {
  MathPaperGenerator& paper = make({});
  EXPECT_FALSE(paper.login("张三1", "947"));
  EXPECT_FALSE(paper.login("", ""));
}

TEST_F(MathPaperGeneratorTest, SwitchTypeAcceptsExactlyTheTrimmedLevelNames) {
  MathPaperGenerator& paper = make(defaultLikeTable());
  ASSERT_TRUE(paper.login("张三1", "947"));
  // Blanks are trimmed at the ends only, and not every white space counts: the ideographic space
  // (the bytes E3 80 80) and the vertical tab stay part of the name and make it unknown, while the
  // plain space and the tab further down are dropped.
  const std::string refused[] = {
      "", "   ", "大学", "小 学", "小学/初中/高中", "高中\xE3\x80\x80", "\xE3\x80\x80高中", "\v高中"};
  for (const std::string& type : refused) {
    EXPECT_FALSE(paper.switchType(type)) << type;
    EXPECT_EQ(paper.level(), "小学");
    EXPECT_TRUE(holds<PrimaryQuestionGenerator>(paper));
  }
  // The level already chosen is a switch like any other.
  EXPECT_TRUE(paper.switchType("小学"));
  EXPECT_EQ(paper.level(), "小学");
  EXPECT_TRUE(holds<PrimaryQuestionGenerator>(paper));
  EXPECT_TRUE(paper.switchType(" 高中\t"));
  EXPECT_EQ(paper.level(), "高中");
  EXPECT_TRUE(holds<HighQuestionGenerator>(paper));
}

// A switch holds for the session only. The account keeps its own level, which the next login takes
// up again.
TEST_F(MathPaperGeneratorTest, LoginAfterASwitchStartsAtTheAccountsLevel) {
  MathPaperGenerator& paper = make(defaultLikeTable());
  ASSERT_TRUE(paper.login("张三1", "947"));
  ASSERT_TRUE(paper.switchType("高中"));
  paper.logout();
  ASSERT_TRUE(paper.login("张三1", "947"));
  EXPECT_EQ(paper.level(), "小学");
  EXPECT_TRUE(holds<PrimaryQuestionGenerator>(paper));
}

TEST_F(MathPaperGeneratorTest, HistoryOutlivesSwitchAndLogoutAndBelongsToOneUser) {
  MathPaperGenerator& paper = make(defaultLikeTable());
  ASSERT_TRUE(paper.login("张三1", "947"));
  const std::vector<std::string> questions = paper.generateQuestions(10);
  ASSERT_EQ(questions.size(), 10u);
  for (const std::string& question : questions) EXPECT_TRUE(paper.isQuestionDuplicate(question)) << question;

  ASSERT_TRUE(paper.switchType("初中"));
  paper.logout();
  ASSERT_TRUE(paper.login("张三2", "947"));
  // This user's own history is still empty, so a hit here could come only from the questions of
  // the other user.
  for (const std::string& question : questions) EXPECT_FALSE(paper.isQuestionDuplicate(question)) << question;
  paper.logout();
  ASSERT_TRUE(paper.login("张三1", "947"));
  for (const std::string& question : questions) EXPECT_TRUE(paper.isQuestionDuplicate(question)) << question;
  // Still the ten generated questions: neither the switch, the logouts nor the lookups added or
  // dropped one.
  EXPECT_EQ(paper.historyOf("张三1")->size(), 10u);
}

// The login prompt of a run over the table file: a pipe is slowed as a
// terminal is, and its console text stays as it was but for one line on the
// error stream before each wait of more than a second.
TEST_F(MathPaperGeneratorTest, RepeatedFailuresOfOneNameWaitBeforeTheCheckAndARightPasswordStillLogsIn) {
  // The test's folder is the working folder, so the bare file name given to the constructor below
  // finds this table.
  testing::writeAccountTable(dir_.path(), testing::oneAccountPerLevel());
  std::string input;
  for (int i = 0; i < 7; ++i) input += "张三1 948\n";
  // The right password comes straight after seven failures; then -1 logs out and one more failure
  // follows. After that the input ends, which ends run().
  input += "张三1 947\n-1\n张三1 948\n";
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  testing::FakeClock clock;
  MathPaperGenerator(disk, Console{in, out, nullptr, &err}, ACCOUNT_TABLE_FILE, clock).run();

  const std::string prompt = "请输入用户名和密码（用空格隔开）: ";
  const std::string refused = prompt + "请输入正确的用户名、密码\n";
  std::string expected = "=== 青禾 ===\n";
  for (int i = 0; i < 7; ++i) expected += refused;
  expected +=
      prompt +
      "登录成功！当前选择为小学出题\n\n准备生成小学数学题目，请输入生成题目数量（输入-1将退出当前用户，重新登录）\n" +
      "或者输入\"切换为小学/初中/高中\"来切换题目类型: " + refused + prompt + "\n";
  EXPECT_EQ(out.str(), expected);
  // Nine attempts give three waits, each twice the one before. The failure after the successful
  // login adds none, so a success clears the count. The wait of 1000 ms is not more than a second
  // and therefore has no line on the error stream, which names only 2 and 4 seconds.
  EXPECT_EQ(clock.waits(), (std::vector<int>{1000, 2000, 4000})) << "the last failure came after a right password";
  EXPECT_EQ(err.str(), "登录失败次数过多，请等待2秒……\n登录失败次数过多，请等待4秒……\n");
}

}  // namespace
}  // namespace qinghe
