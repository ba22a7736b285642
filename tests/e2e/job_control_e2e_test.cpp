// Ctrl-Z and fg while a secret is typed unseen, in both programs at a real
// terminal, run as a shell runs a job: the stopped program hands the terminal
// back as it found it, and once continued the entry is hidden again.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_table.h"
#include "support/account_fixture.h"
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

constexpr char CTRL_Z = 0x1A;

class HiddenEntryAcrossCtrlZ : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeAccountTable(dir_.path(), testing::oneAccountPerLevel()); }

  std::unique_ptr<PtySession> start(const std::string& binary, std::vector<std::string> args, bool asJob = true) {
    PtyOptions options;
    options.binary = binary;
    options.args = std::move(args);
    options.workdir = dir_.path().string();
    options.fakeTime = testing::FIXED_TIME;
    options.asJob = asJob;
    return std::make_unique<PtySession>(options);
  }

  // Types the start of a login and waits until the program has every key:
  // Ctrl-Z drops the keys not read yet.
  static void typeHalfALogin(PtySession& session) {
    ASSERT_TRUE(session.waitFor(testing::LOGIN_PROMPT));
    session.type("张三1 94");
    ASSERT_TRUE(session.waitFor("张三1"));
    ASSERT_TRUE(session.waitUntilAllRead());
  }

  // The rest of the password; the login succeeds with nothing of it shown.
  static void finishTheLogin(PtySession& session) {
    session.type("7\n");
    ASSERT_TRUE(session.waitFor(testing::WORK_PROMPT_END)) << session.screen();
    EXPECT_TRUE(isNormalMode(session.mode()));
    session.settle();
    EXPECT_EQ(session.screen(), testing::BANNER + testing::LOGIN_PROMPT + "张三1\n" + testing::loginSuccess("小学") +
                                    testing::workPrompt("小学"));
    session.type("\x04");
    const PtyExit exit = session.waitForExit();
    EXPECT_EQ(exit.exitCode, 0);
    EXPECT_TRUE(isNormalMode(session.mode()));
  }

  // Ctrl-Z, then what a shell's fg does: SIGCONT to the job's group. In
  // between the program is stopped and the terminal is in its normal mode.
  static void stopAndContinue(PtySession& session) {
    session.type(std::string(1, CTRL_Z));
    EXPECT_TRUE(session.waitForMode(isNormalMode)) << "stopped with the entry's mode still on";
    const pid_t job = session.foregroundGroup();
    const auto deadline = std::chrono::steady_clock::now() + PtySession::DEFAULT_TIMEOUT;
    while (!testing::isStopped(job) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(testing::isStopped(job)) << "Ctrl-Z did not stop the program";
    session.signalForegroundGroup(SIGCONT);
    EXPECT_TRUE(session.waitForMode(isEchoOff)) << "continued with the entry shown";
  }

  testing::TempDir dir_;
};

TEST_F(HiddenEntryAcrossCtrlZ, TheLoginPasswordStaysHiddenAndLogsIn) {
  auto session = start(QINGHE_BINARY, {});
  ASSERT_NO_FATAL_FAILURE(typeHalfALogin(*session));
  stopAndContinue(*session);
  EXPECT_EQ(session->mode().c_lflag & ICANON, 0u) << "continued without reading single keys";
  finishTheLogin(*session);
}

// Started straight in the terminal, with no shell to stop it for (its group is
// orphaned), the program is not stopped by Ctrl-Z, and the entry never shows.
TEST_F(HiddenEntryAcrossCtrlZ, WithoutAShellCtrlZLeavesTheLoginHidden) {
  auto session = start(QINGHE_BINARY, {}, false);
  ASSERT_NO_FATAL_FAILURE(typeHalfALogin(*session));
  session->type(std::string(1, CTRL_Z));
  session->settle();
  EXPECT_TRUE(isEchoOff(session->mode()));
  finishTheLogin(*session);
}

TEST_F(HiddenEntryAcrossCtrlZ, ANewPasswordStaysHiddenInTheAccountsTool) {
  auto session = start(QINGHE_ACCOUNTS_BINARY, {"passwd", "张三1"});
  ASSERT_TRUE(session->waitFor("请输入张三1的新密码: ")) << session->screen();
  session->type("Xy7p");
  stopAndContinue(*session);
  // The line typed before Ctrl-Z went with it; the whole password again.
  session->type("Xy7pass9\n");
  ASSERT_TRUE(session->waitFor("请再次输入张三1的新密码: ")) << session->screen();
  stopAndContinue(*session);
  session->type("Xy7pass9\n");
  const PtyExit exit = session->waitForExit();
  EXPECT_EQ(exit.exitCode, 0) << session->screen();
  EXPECT_TRUE(isNormalMode(session->mode()));
  EXPECT_EQ(session->rawScreen().find("Xy7"), std::string::npos) << session->screen();
}

}  // namespace
}  // namespace qinghe
