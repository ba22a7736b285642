// The real program, driven through pipes in a temporary folder: every byte it
// prints is compared with the transcript a teacher would see.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/account_fixture.h"
#include "support/paper_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe {
namespace {

using testing::ProgramOptions;
using testing::ProgramResult;
using testing::TempDir;
using testing::writeAccountTable;

using testing::BANNER;
using testing::END;
using testing::FIXED_TIME;
using testing::LOGIN_FAILURE;
using testing::LOGIN_PROMPT;
using testing::loginSuccess;
using testing::NOT_A_NUMBER;
using testing::OUT_OF_BOUNDS;
using testing::SWITCH_FAILURE;
using testing::switchSuccess;
using testing::workPrompt;

// GoogleTest builds a new fixture for each test, so tests share no folder. Several calls of run
// within one test do share it, along with whatever earlier calls left there.
class DialogueEndToEnd : public ::testing::Test {
 protected:
  // The table has to be in place before the program starts, so that the accounts are these and not
  // the default ones. The transcripts below log in as 张三1 for 小学, 李四1 for 初中 and 王五1 for 高中.
  void SetUp() override { writeAccountTable(dir_.path(), testing::oneAccountPerLevel()); }

  ProgramResult run(const std::string& input) { return runIn(dir_, input); }

  // Takes the folder as an argument, so that a test can start in one of its own instead of dir_.
  // Time is fixed because the name of a saved paper, which is part of the transcript, comes from
  // it.
  static ProgramResult runIn(const TempDir& dir, const std::string& input) {
    ProgramOptions options = testing::programIn(dir.path().string(), input);
    options.fakeTime = FIXED_TIME;
    return testing::runToCleanEnd(options);
  }

  TempDir dir_;
};

// A wrong password and the name 赵六 get the same reply, so the answer does not tell which of the
// two words was wrong.
TEST_F(DialogueEndToEnd, LoginFailureThenSuccessThenEndOfInput) {
  EXPECT_EQ(run("张三1 948\n赵六 947\n张三1 947\n").out, BANNER + LOGIN_PROMPT + LOGIN_FAILURE + LOGIN_PROMPT +
                                                             LOGIN_FAILURE + LOGIN_PROMPT + loginSuccess("小学") +
                                                             workPrompt("小学") + END);
}

// Line feeds count as plain blanks between the two words: the empty lines and the break after the
// name bring no extra prompt and no failure.
TEST_F(DialogueEndToEnd, LoginWordsMayComeOnTwoLinesAfterEmptyLines) {
  EXPECT_EQ(run("\n\n李四1\n947\n").out, BANNER + LOGIN_PROMPT + loginSuccess("初中") + workPrompt("初中") + END);
}

TEST_F(DialogueEndToEnd, EndOfInputAtEitherPromptEndsTheRunCleanly) {
  EXPECT_EQ(run("").out, BANNER + LOGIN_PROMPT + END);
  // A name without a password is not a failed login: the run ends with no reply to it.
  EXPECT_EQ(run("张三1").out, BANNER + LOGIN_PROMPT + END);
  // No line feed after the password: the login still happens, then the input is over.
  EXPECT_EQ(run("王五1 947").out, BANNER + LOGIN_PROMPT + loginSuccess("高中") + workPrompt("高中") + END);
}

TEST_F(DialogueEndToEnd, OnlyOneByteAfterThePasswordIsDropped) {
  // The rest of the login line is the first work line: a blank, trimmed to nothing.
  EXPECT_EQ(run("张三1 947  \n").out, BANNER + LOGIN_PROMPT + loginSuccess("小学") + workPrompt("小学") + NOT_A_NUMBER +
                                          workPrompt("小学") + END);
  // After a failed login a third word is read as the next user name.
  EXPECT_EQ(run("张三1 000 张三1 947\n").out,
            BANNER + LOGIN_PROMPT + LOGIN_FAILURE + LOGIN_PROMPT + loginSuccess("小学") + workPrompt("小学") + END);
}

// A login word far longer than any account's is read to its end, not kept,
// and fails the login; what follows it is read as ever.
TEST_F(DialogueEndToEnd, ALoginWordLongerThanAnyInputFailsTheLogin) {
  const std::string longWord(1 << 20, 'x');
  EXPECT_EQ(run("张三1" + longWord + " 947\n张三1 " + longWord + "\n张三1 947\n").out,
            BANNER + LOGIN_PROMPT + LOGIN_FAILURE + LOGIN_PROMPT + LOGIN_FAILURE + LOGIN_PROMPT + loginSuccess("小学") +
                workPrompt("小学") + END);
}

TEST_F(DialogueEndToEnd, WorkLinesThatMakeNoPaper) {
  const struct {
    std::string line;
    std::string reply;
  } lines[] = {
      {"-01", OUT_OF_BOUNDS},
      {"-1abc", OUT_OF_BOUNDS},
      {"9", OUT_OF_BOUNDS},
      {"31", OUT_OF_BOUNDS},
      {"0", OUT_OF_BOUNDS},
      {"", NOT_A_NUMBER},
      {"   \t", NOT_A_NUMBER},
      {"abc", NOT_A_NUMBER},
      {"12345678901", NOT_A_NUMBER},
      {"１５", NOT_A_NUMBER},
      {"请切换为初中", NOT_A_NUMBER},
      {"切换为", SWITCH_FAILURE},
      {"切换为大学", SWITCH_FAILURE},
      {"切换为小学/初中/高中", SWITCH_FAILURE},
      {"切换为\xE3\x80\x80初中", SWITCH_FAILURE},
      // A line far longer than any input is not kept: it names no count,
      // no level and no logout, whatever it begins with.
      {"20" + std::string(1 << 20, 'x'), NOT_A_NUMBER},
      {"-1" + std::string(1 << 20, ' '), NOT_A_NUMBER},
      {" 切换为小学" + std::string(1 << 20, ' ') + "x", SWITCH_FAILURE},
  };
  std::string input = "张三1 947\n";
  std::string expected = BANNER + LOGIN_PROMPT + loginSuccess("小学") + workPrompt("小学");
  for (const auto& line : lines) {
    input += line.line + "\n";
    expected += line.reply + workPrompt("小学");
  }
  expected += END;
  EXPECT_EQ(run(input).out, expected);
  // Nothing was saved.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "张三1"));
}

TEST_F(DialogueEndToEnd, SwitchesAndLogout) {
  // Blanks around a command and before the level are ignored, and switching to the current level
  // succeeds. The failed switch keeps 高中. After -1 the second login starts at 小学 again, the level
  // of the account, not the one last switched to.
  const std::string input =
      "张三1 947\n"
      "切换为初中\n"
      " 切换为  高中  \n"
      "切换为高中\n"
      "切换为大学\n"
      "-1\n"
      "张三1 947\n"
      "  -1 \n";
  const std::string expected = BANNER + LOGIN_PROMPT + loginSuccess("小学") + workPrompt("小学") +
                               switchSuccess("初中") + workPrompt("初中") + switchSuccess("高中") + workPrompt("高中") +
                               switchSuccess("高中") + workPrompt("高中") + SWITCH_FAILURE + workPrompt("高中") +
                               LOGIN_PROMPT + loginSuccess("小学") + workPrompt("小学") + LOGIN_PROMPT + END;
  EXPECT_EQ(run(input).out, expected);
}

TEST_F(DialogueEndToEnd, CountsThatMakeAPaper) {
  // Leading digits decide, so 12abc gives 12, and 015 is decimal 15, not octal 13. The carriage
  // return stands for input with Windows line ends.
  const struct {
    std::string line;
    int questions;
  } counts[] = {{" 15\t", 15}, {"+15", 15}, {"015", 15}, {"12abc", 12}, {"10", 10}, {"30", 30}, {"15\r", 15}};
  for (const auto& count : counts) {
    // With the time fixed, every run would give its paper the same name, so each count gets a
    // folder of its own.
    TempDir fresh;
    writeAccountTable(fresh.path(), testing::oneAccountPerLevel());
    const ProgramResult result = runIn(fresh, "张三1 947\n" + count.line + "\n");
    EXPECT_EQ(result.out, BANNER + LOGIN_PROMPT + loginSuccess("小学") + workPrompt("小学") +
                              "题目已保存到: 张三1/2024-03-07-09-05-02.txt\n" + workPrompt("小学") + END)
        << count.line;
    // Filled by questionsOfPaper when the paper is malformed; checking it separately shows the
    // reason, not just a wrong number of questions.
    std::string problem;
    const std::vector<std::string> questions =
        testing::questionsOfPaper(testing::readFile(fresh.path() / "张三1" / "2024-03-07-09-05-02.txt"), &problem);
    EXPECT_EQ(problem, "") << count.line;
    EXPECT_EQ(questions.size(), static_cast<std::size_t>(count.questions)) << count.line;
  }
}

TEST_F(DialogueEndToEnd, AThirdWordOnTheLoginLineIsTheFirstWorkLine) {
  // The one byte dropped after the password is the blank, which leaves 15 as a complete work line.
  const ProgramResult result = run("王五1 947 15\n");
  EXPECT_EQ(result.out, BANNER + LOGIN_PROMPT + loginSuccess("高中") + workPrompt("高中") +
                            "题目已保存到: 王五1/2024-03-07-09-05-02.txt\n" + workPrompt("高中") + END);
}

// Failures are counted in the data folder, so that the next process (another
// program, another computer) goes on from them; the test build shortens the
// waits' unit from a second to 600 ms.
TEST_F(DialogueEndToEnd, FailuresOfOneRunSlowTheNextAndARightPasswordAfterTheWaitLogsIn) {
  const ProgramResult first = run("张三1 1\n张三1 2\n张三1 3\n张三1 4\n张三1 5\n");
  EXPECT_EQ(first.out, BANNER + LOGIN_PROMPT + LOGIN_FAILURE + LOGIN_PROMPT + LOGIN_FAILURE + LOGIN_PROMPT +
                           LOGIN_FAILURE + LOGIN_PROMPT + LOGIN_FAILURE + LOGIN_PROMPT + LOGIN_FAILURE + LOGIN_PROMPT +
                           END);
  EXPECT_EQ(first.err, "") << "five failures cost no wait";

  ProgramOptions options = testing::programIn(dir_.path().string(), "张三1 6\n张三1 7\n张三1 947\n");
  options.fakeTime = FIXED_TIME;
  options.env = {"QINGHE_LOGIN_WAIT_MILLISECONDS=600"};
  const ProgramResult second = testing::runProgram(options);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, BANNER + LOGIN_PROMPT + LOGIN_FAILURE + LOGIN_PROMPT + LOGIN_FAILURE + LOGIN_PROMPT +
                            loginSuccess("小学") + workPrompt("小学") + END);
  // Waits of 600 ms, 1.2 s and 2.4 s: the two longer ones are told.
  EXPECT_EQ(second.err, "登录失败次数过多，请等待2秒……\n登录失败次数过多，请等待3秒……\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / ".login-failures")) << "the right password cleared them";
}

}  // namespace
}  // namespace qinghe
