// The real program in a pseudo-terminal, typed at as a teacher would: what the
// screen shows (the user name, never the password), the terminal's mode around
// the login and after every way the program can end, and whole sessions with
// papers written at every step.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/account_fixture.h"
#include "support/paper_files.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe {
namespace {

using testing::isEchoOff;
using testing::isNormalMode;
using testing::PtyExit;
using testing::PtyOptions;
using testing::PtySession;
using testing::readFile;
using testing::TempDir;
using testing::writeAccountTable;

using testing::BANNER;
using testing::END;
using testing::FIXED_TIME;
using testing::LOGIN_PROMPT;
using testing::loginSuccess;
using testing::SAVED;
using testing::switchSuccess;
using testing::WORK_PROMPT_END;
using testing::workPrompt;

// Shown after a line that holds the user name alone.
const std::string PASSWORD_CUE = "密码: ";

// Stands for the path of a saved paper in an expected screen.
const std::string SAVED_PATH = "<path>";

std::string erased(int columns) {
  std::string erasing;
  for (int i = 0; i < columns; ++i) erasing += "\b \b";
  return erasing;
}

// Replaces the path of every save message by SAVED_PATH and returns the paths
// in the order shown.
std::vector<std::string> takeSavedPaths(std::string& screen) {
  const std::vector<std::string> paths = testing::savedPaths(screen);
  std::size_t at = 0;
  for (const std::string& path : paths) {
    at = screen.find(SAVED + path + "\n", at) + SAVED.size();
    screen.replace(at, path.size(), SAVED_PATH);
  }
  return paths;
}

// The number of questions in a paper file, or -1 when it is not of the paper form.
int questionCount(const std::string& paper) {
  std::string problem;
  const std::vector<std::string> questions = testing::questionsOfPaper(paper, &problem);
  return problem.empty() ? static_cast<int>(questions.size()) : -1;
}

class TerminalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { writeAccountTable(dir_.path(), testing::oneAccountPerLevel()); }

  std::unique_ptr<PtySession> start(long long fakeTime = FIXED_TIME) {
    PtyOptions options;
    options.workdir = dir_.path().string();
    options.fakeTime = fakeTime;
    return std::make_unique<PtySession>(options);
  }

  // Types a login as soon as its prompt shows. The program takes the echo over
  // before it writes the prompt, so no key typed from then on reaches the
  // terminal's own echo or counts as typed ahead.
  static bool typeLogin(PtySession& session, const std::string& keys) {
    if (!session.waitFor(LOGIN_PROMPT)) return false;
    EXPECT_TRUE(isEchoOff(session.mode())) << "the login prompt showed while the terminal still echoed";
    session.type(keys);
    return true;
  }

  // Types a work line once the work prompt stands.
  static bool typeWorkLine(PtySession& session, const std::string& line) {
    if (!session.waitFor(WORK_PROMPT_END)) return false;
    session.type(line + "\n");
    return true;
  }

  TempDir dir_;
};

struct LoginCase {
  const char* name;
  std::string keys;
  std::string shown;  // between the login prompt and the success line
};

void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

const LoginCase LOGIN_CASES[] = {
    {"NameAndPasswordOnOneLine", "张三1 947\n", "张三1\n"},
    {"PasswordOnItsOwnLine", "张三1\n947\n", "张三1\n" + PASSWORD_CUE + "\n"},
    {"EmptyLinesFirst", "\n\n张三1 947\n", "\n\n张三1\n"},
    {"BackspaceOverCjkCharacters", "李四\x7f\x7f张三1 947\n", "李四" + erased(4) + "张三1\n"},
    {"CtrlUOverTheWholeLine", "王五1 94\x15张三1 947\n", "王五1" + erased(5) + "张三1\n"},
};

class TerminalLogin : public TerminalEndToEnd, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(TerminalLogin, ShowsTheNameNeverThePasswordAndRestoresTheMode) {
  const LoginCase& c = GetParam();
  auto session = start();
  ASSERT_TRUE(typeLogin(*session, c.keys));
  ASSERT_TRUE(session->waitFor(loginSuccess("小学")));
  ASSERT_TRUE(session->waitFor(WORK_PROMPT_END));
  // The mode comes back before the program answers the login.
  EXPECT_TRUE(isNormalMode(session->mode()));
  session->settle();
  EXPECT_EQ(session->screen(), BANNER + LOGIN_PROMPT + c.shown + loginSuccess("小学") + workPrompt("小学"));
  EXPECT_EQ(session->rawScreen().find("947"), std::string::npos);

  // Ctrl-D at the work prompt: the terminal's own end of input.
  session->type("\x04");
  const PtyExit exit = session->waitForExit();
  EXPECT_EQ(exit.exitCode, 0);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_TRUE(isNormalMode(session->mode()));
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalLogin, ::testing::ValuesIn(LOGIN_CASES),
                         [](const ::testing::TestParamInfo<LoginCase>& param) {
                           return std::string(param.param.name);
                         });

// A line of one word gets the cue before the password is typed; a full-width
// blank (an input method's Space) makes the whole line that word, the user
// name, and nothing after the blank shows.
struct CueCase {
  const char* name;
  std::string nameLine;
  std::string shownName;
  std::string answer;  // after the hidden password line
};

void PrintTo(const CueCase& c, std::ostream* out) { *out << c.name; }

const CueCase CUE_CASES[] = {
    {"NameAloneThenPassword", "张三1\n", "张三1", loginSuccess("小学") + workPrompt("小学")},
    {"FullWidthBlankBeforeThePassword",
     "张三1\xE3\x80\x80"
     "947\n",
     "张三1", testing::LOGIN_FAILURE + LOGIN_PROMPT},
};

class TerminalCue : public TerminalEndToEnd, public ::testing::WithParamInterface<CueCase> {};

TEST_P(TerminalCue, ANameLineGetsTheCueAndThePasswordStaysHidden) {
  const CueCase& c = GetParam();
  auto session = start();
  ASSERT_TRUE(typeLogin(*session, c.nameLine));
  ASSERT_TRUE(session->waitFor(c.shownName + "\n" + PASSWORD_CUE)) << session->screen();
  EXPECT_TRUE(isEchoOff(session->mode()));
  session->type("947\n");
  ASSERT_TRUE(session->waitFor(c.answer)) << session->screen();
  session->settle();
  EXPECT_EQ(session->screen(), BANNER + LOGIN_PROMPT + c.shownName + "\n" + PASSWORD_CUE + "\n" + c.answer);
  EXPECT_EQ(session->rawScreen().find("947"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, TerminalCue, ::testing::ValuesIn(CUE_CASES),
                         [](const ::testing::TestParamInfo<CueCase>& param) { return std::string(param.param.name); });

TEST_F(TerminalEndToEnd, AThirdWordOnTheLoginLineMakesAPaperAtOnce) {
  auto session = start();
  ASSERT_TRUE(typeLogin(*session, "张三1 947 15\n"));
  ASSERT_TRUE(session->waitFor(SAVED));
  ASSERT_TRUE(session->waitFor(WORK_PROMPT_END));
  session->settle();
  std::string screen = session->screen();
  const std::vector<std::string> paths = takeSavedPaths(screen);
  EXPECT_EQ(screen, BANNER + LOGIN_PROMPT + "张三1\n" + loginSuccess("小学") + workPrompt("小学") + SAVED + SAVED_PATH +
                        "\n" + workPrompt("小学"));
  ASSERT_EQ(paths, std::vector<std::string>{"张三1/2024-03-07-09-05-02.txt"});
  EXPECT_EQ(questionCount(readFile(dir_.path() / paths[0])), 15);
  EXPECT_EQ(session->rawScreen().find("947"), std::string::npos);
}

struct EndCase {
  const char* name;
  std::string typedFirst;  // part of a login, typed before the end
  std::string endKeys;     // typed to end the program; empty: a signal is sent
  int signalSent;
  int exitCode;
  int exitSignal;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

const EndCase END_CASES[] = {
    {"CtrlDOnAnEmptyLogin", "", "\x04", 0, 0, 0},
    {"CtrlDAfterAFailedLogin", "张三1 111\n", "\x04", 0, 0, 0},
    {"CtrlCInTheMiddleOfTheName", "张三", "\x03", 0, -1, SIGINT},
    {"SigtermInTheMiddleOfThePassword", "张三1 94", "", SIGTERM, -1, SIGTERM},
    {"SigtermOnThePasswordLine", "张三1\n9", "", SIGTERM, -1, SIGTERM},
};

class TerminalEnd : public TerminalEndToEnd, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TerminalEnd, RestoresTheTerminalMode) {
  const EndCase& c = GetParam();
  auto session = start();
  ASSERT_TRUE(typeLogin(*session, c.typedFirst));
  if (c.typedFirst.find('\n') != std::string::npos && c.typedFirst.find(' ') != std::string::npos) {
    // A whole login line: the next prompt has the echo off again.
    ASSERT_TRUE(session->waitFor("请输入正确的用户名、密码\n"));
    ASSERT_TRUE(typeLogin(*session, ""));
  } else if (!c.typedFirst.empty()) {
    ASSERT_TRUE(session->waitFor("张三"));
  }
  EXPECT_TRUE(isEchoOff(session->mode()));
  if (c.signalSent != 0) {
    session->sendSignal(c.signalSent);
  } else {
    session->type(c.endKeys);
  }
  const PtyExit exit = session->waitForExit();
  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.exitCode, c.exitCode);
  EXPECT_EQ(exit.signal, c.exitSignal);
  const termios mode = session->mode();
  EXPECT_TRUE(isNormalMode(mode)) << "lflag " << std::hex << mode.c_lflag;
  EXPECT_EQ(session->rawScreen().find("94"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalEnd, ::testing::ValuesIn(END_CASES),
                         [](const ::testing::TestParamInfo<EndCase>& param) { return std::string(param.param.name); });

// A real terminal: one whole session per level, typed in Chinese, with a
// switch, a logout and a second login, and a paper at every step.
struct SessionCase {
  const char* name;
  std::string user;
  std::string level;
  std::string switchedLevel;
  std::string secondUser;
  std::string secondLevel;
  long long fakeTime;
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

const SessionCase SESSION_CASES[] = {
    {"Primary", "张三1", "小学", "初中", "李四1", "初中", FIXED_TIME},
    {"Middle", "李四1", "初中", "高中", "王五1", "高中", FIXED_TIME + 3600},
    {"High", "王五1", "高中", "小学", "张三1", "小学", FIXED_TIME + 86400},
};

class ARealTerminal : public TerminalEndToEnd, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(ARealTerminal, RunsAWholeSession) {
  const SessionCase& c = GetParam();
  auto session = start(c.fakeTime);
  std::string expected = BANNER + LOGIN_PROMPT;
  struct Paper {
    std::string user;
    int count;
  };
  std::vector<Paper> papers;
  auto askForPaper = [&](const std::string& user, const std::string& level, int count) {
    ASSERT_TRUE(typeWorkLine(*session, std::to_string(count)));
    ASSERT_TRUE(session->waitFor(SAVED));
    expected += std::to_string(count) + "\n" + SAVED + SAVED_PATH + "\n" + workPrompt(level);
    papers.push_back({user, count});
    // After every step the screen comes to end with the prompt the program
    // waits at: waited for, as the lines of one answer can come far apart on
    // a busy computer.
    EXPECT_TRUE(session->waitForScreenEnd(WORK_PROMPT_END)) << session->screen();
  };

  ASSERT_TRUE(typeLogin(*session, c.user + " 947\n"));
  ASSERT_TRUE(session->waitFor(loginSuccess(c.level)));
  expected += c.user + "\n" + loginSuccess(c.level) + workPrompt(c.level);
  ASSERT_NO_FATAL_FAILURE(askForPaper(c.user, c.level, 10));

  ASSERT_TRUE(typeWorkLine(*session, "切换为" + c.switchedLevel));
  ASSERT_TRUE(session->waitFor(switchSuccess(c.switchedLevel)));
  expected += "切换为" + c.switchedLevel + "\n" + switchSuccess(c.switchedLevel) + workPrompt(c.switchedLevel);
  EXPECT_TRUE(session->waitForScreenEnd(WORK_PROMPT_END)) << session->screen();
  ASSERT_NO_FATAL_FAILURE(askForPaper(c.user, c.switchedLevel, 12));

  ASSERT_TRUE(typeWorkLine(*session, "-1"));
  expected += "-1\n" + LOGIN_PROMPT;
  ASSERT_TRUE(typeLogin(*session, c.secondUser + "\n947\n"));
  ASSERT_TRUE(session->waitFor(loginSuccess(c.secondLevel)));
  expected += c.secondUser + "\n" + PASSWORD_CUE + "\n" + loginSuccess(c.secondLevel) + workPrompt(c.secondLevel);
  ASSERT_NO_FATAL_FAILURE(askForPaper(c.secondUser, c.secondLevel, 30));

  ASSERT_TRUE(session->waitFor(WORK_PROMPT_END));
  session->type("\x04");
  const PtyExit exit = session->waitForExit();
  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.exitCode, 0);
  EXPECT_TRUE(isNormalMode(session->mode()));
  expected += END;

  std::string screen = session->screen();
  const std::vector<std::string> paths = takeSavedPaths(screen);
  EXPECT_EQ(screen, expected);
  EXPECT_EQ(testing::occurrences(screen, LOGIN_PROMPT), 2);
  EXPECT_EQ(testing::occurrences(screen, WORK_PROMPT_END), 6);
  EXPECT_EQ(session->rawScreen().find("947"), std::string::npos);

  // Two papers of one user in the same second share a name unless the saving
  // keeps them apart; either way each path shown holds the last paper saved
  // to it, in the user's folder.
  ASSERT_EQ(paths.size(), papers.size());
  std::map<std::string, int> lastCount;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(paths[i].rfind(papers[i].user + "/", 0), 0u) << paths[i];
    EXPECT_EQ(paths[i].find('/', papers[i].user.size() + 1), std::string::npos) << paths[i];
    EXPECT_EQ(paths[i].substr(paths[i].size() - 4), ".txt");
    lastCount[paths[i]] = papers[i].count;
  }
  for (const auto& [path, count] : lastCount) {
    EXPECT_EQ(questionCount(readFile(dir_.path() / path)), count) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ARealTerminal, ::testing::ValuesIn(SESSION_CASES),
                         [](const ::testing::TestParamInfo<SessionCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace qinghe
