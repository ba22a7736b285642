// One teacher's folder on a school's file share, as two PCs see it: an smbd of
// its own serving a folder inside a network namespace that has nothing but the
// loopback interface, mounted twice with smbnetfs (a FUSE client), each
// session with a host name of its own (a UTS namespace). Sessions in both
// mounts at once, sessions killed at chosen moments, and the server stopped
// and started under a session must give whole papers, every reported paper on
// the server and no question twice. The file system operations the program
// rests on (creating a folder as the lock, a listing that shows the other
// mount's files) are checked on the mounts themselves, and what the client
// makes of the others is written to the log. tests/support/smb_share.sh does
// the serving and mounting; skipped where it can't (not root, no /dev/fuse).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "faults/folder_audit.h"
#include "faults/live_program.h"
#include "faults/mount_race.h"
#include "faults/test_share.h"
#include "support/account_fixture.h"
#include "support/child_command.h"
#include "support/parallel_programs.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string USER = "张三1";
const std::string LOGIN = USER + " " + DEFAULT_PASSWORD + "\n";
// The share as a mount shows it: server and port, then the share's name.
// A lock whose holder is on another PC can be judged abandoned only after the
// break time; the sessions here lower it so that a kill costs seconds.
const std::string BREAK_SECONDS = "5";
const char* const BREAK_SECONDS_SETTING = "QINGHE_LOCK_BREAK_SECONDS";
// Long enough only to tell a hang from a slow share.
constexpr int PATIENCE_MS = 120000;

// The environment entry that lowers the break time.
std::string breakTimeEntry() { return std::string(BREAK_SECONDS_SETTING) + "=" + BREAK_SECONDS; }

// How a live session on PC `host` starts.
LiveOptions onHost(const std::string& host) {
  LiveOptions options;
  options.inChild = hostNamed(host);
  options.binary = testClockBuildOf(QINGHE_BINARY);
  options.env = {breakTimeEntry()};
  return options;
}

// Reads the program's output until it has answered `answers` counts in all,
// each with a saved paper or a failed save, or `timeoutMs` passed; true when
// it has.
bool waitForAnswers(LiveProgram& program, int answers, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto answered = [&] {
    return occurrences(program.output(), SAVED) + occurrences(program.output(), SAVE_FAILURE_REASON) >= answers;
  };
  while (!answered() && std::chrono::steady_clock::now() < deadline) {
    if (!program.waitFor(SAVED, occurrences(program.output(), SAVED) + 1, 100)) std::this_thread::sleep_for(20ms);
  }
  return answered();
}

int savedIn(const LiveProgram& program) { return occurrences(program.output(), SAVED); }

class SmbShare : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramResult started = share_.start();
    if (started.exitCode == 77) GTEST_SKIP() << started.err;
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    ASSERT_TRUE(fs::is_directory(mount(1))) << mount(1);
    ASSERT_TRUE(fs::is_directory(mount(2))) << mount(2);
  }

  void TearDown() override { stop(); }

  // Unmounts both mounts and ends every process of the share; afterwards the
  // served folder is read directly.
  void stop() {
    const ProgramResult stopped = share_.stop();
    EXPECT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
  }

  void stopServer() {
    const ProgramResult stopped = share_.stopServer();
    ASSERT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
  }

  void startServer() {
    const ProgramResult started = share_.startServer();
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  }

  fs::path mount(int which) const { return share_.mount(which); }
  fs::path served() const { return share_.served(); }

 private:
  TempDir dir_;
  TestShare share_{dir_.path()};
};

int errnoOf(int result) { return result == 0 ? 0 : errno; }

// The lock is a folder: creating one is exclusive on the server, where a
// client's "create this file only if new" is not (smbnetfs asks the server to
// create or overwrite). The file race is only reported.
TEST_F(SmbShare, CreatingAFolderHasOneWinnerAcrossMountsAndAFileMayHaveTwo) {
  fs::create_directory(mount(1) / "folders");
  fs::create_directory(mount(1) / "files");
  const MountRace folders =
      raceAcrossMounts(mount(1) / "folders", mount(2) / "folders", 200,
                       [](const std::string& path) { return errnoOf(mkdir(path.c_str(), 0777)); });
  reportRace("mkdir across the mounts", folders);
  EXPECT_EQ(folders.exactlyOne, folders.rounds);
  const MountRace files = raceAcrossMounts(mount(1) / "files", mount(2) / "files", 200, [](const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  });
  reportRace("open(O_CREAT | O_EXCL) across the mounts", files);
}

// What the program meets when it saves, through the mounts: the ways of
// publishing a file without replacing one (both missing here), a plain rename,
// names that differ in case only, a file another client holds open, and how
// fresh the other mount's listing is. Reported for the README's table of
// folder kinds; the listing, which the reread before a save rests on, and the
// folded names, which the account names must allow for, are required.
TEST_F(SmbShare, WhatTheMountsDoWithTheProgramsFileOperations) {
  const fs::path one = mount(1), two = mount(2);
  writeFile(one / "staged", "paper");
  writeFile(one / "taken", "taken");
  auto answer = [](int result) { return result == 0 ? std::string("works") : std::string(std::strerror(errno)); };
  std::cout << "[ figures  ] link(): " << answer(link((one / "staged").c_str(), (one / "linked").c_str())) << "\n";
  std::cout << "[ figures  ] renameat2(RENAME_NOREPLACE) onto a free name: "
            << answer(renameat2(AT_FDCWD, (one / "staged").c_str(), AT_FDCWD, (one / "free").c_str(), RENAME_NOREPLACE))
            << "\n";
  EXPECT_EQ(rename((one / "staged").c_str(), (one / "taken").c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(readFile(two / "taken"), "paper") << "a rename over a file, seen through the other mount";

  // Names that differ in case only are one name on the server.
  writeFile(one / "Tom", "upper");
  EXPECT_EQ(readFile(two / "tom"), "upper");
  EXPECT_NE(mkdir((two / "TOM").c_str(), 0777), 0);
  EXPECT_EQ(errno, EEXIST);

  // A file the other mount holds open.
  const int held = open((two / "taken").c_str(), O_RDONLY);
  ASSERT_GE(held, 0) << std::strerror(errno);
  std::cout << "[ figures  ] unlink() of a file open in the other mount: " << answer(unlink((one / "taken").c_str()))
            << "\n";
  close(held);

  // A paper saved through one mount is in the other one's next listing.
  fs::create_directory(one / USER);
  ASSERT_EQ(entryNames(two / USER), std::vector<std::string>{});
  writeFile(one / USER / "first.txt", "1. 1 + 1");
  EXPECT_EQ(entryNames(two / USER), std::vector<std::string>{"first.txt"});
  fs::remove(one / USER / "first.txt");
  EXPECT_EQ(entryNames(two / USER), std::vector<std::string>{});
}

// The account table on the share: the first start writes the default one,
// and a password changed through one PC logs in on the other.
TEST_F(SmbShare, TheAccountTableIsWrittenAndChangedOnTheShare) {
  const ProgramResult first = runProgram(programIn(mount(1).string(), ""));
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  // The one line that names the new default table, and nothing else.
  EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 1) << first.err;
  EXPECT_NE(first.err.find("写入默认账户表accounts.conf"), std::string::npos) << first.err;
  EXPECT_TRUE(fs::is_regular_file(served() / "accounts.conf")) << first.err;

  ProgramOptions passwd = programIn(mount(1).string(), "Neu-Pass7\n");
  passwd.binary = QINGHE_ACCOUNTS_BINARY;
  passwd.args = {"passwd", USER};
  const ProgramResult changed = runProgram(passwd);
  EXPECT_EQ(changed.exitCode, 0) << changed.out << changed.err;
  const ProgramResult newPassword = runProgram(programIn(mount(2).string(), USER + " Neu-Pass7\n"));
  EXPECT_NE(newPassword.out.find(loginSuccess("小学")), std::string::npos) << newPassword.out << newPassword.err;
  const ProgramResult oldPassword = runProgram(programIn(mount(2).string(), LOGIN));
  EXPECT_NE(oldPassword.out.find(LOGIN_FAILURE), std::string::npos) << oldPassword.out;
  stop();
  EXPECT_EQ(occurrences(readFile(served() / "accounts.conf"), "$y$"), 9) << "every account is still in the table";
}

// Papers the sessions reported, and every paper on the server, must be the
// same set (a killed session may have saved one paper it could not report:
// up to `unreported` such), with every paper whole and no question twice;
// nothing else stays in the teacher's folder.
void expectFolderMatches(const fs::path& folder, const std::vector<std::string>& reported, const std::string& label,
                         std::size_t unreported = 0) {
  const FolderAudit audit = auditFolder(folder);
  std::cout << "[ figures  ] " << label << ": " << audit.summary() << "\n";
  EXPECT_EQ(audit.repeats(), 0u) << "first repeated: " << (audit.repeated.empty() ? "" : audit.repeated.begin()->first);
  EXPECT_EQ(audit.brokenPapers, std::vector<std::string>{});
  EXPECT_EQ(audit.others, std::set<std::string>{}) << "left in the folder";
  std::set<std::string> onServer;
  for (const auto& [name, content] : audit.papers) onServer.insert(USER + "/" + name);
  const std::set<std::string> distinct(reported.begin(), reported.end());
  EXPECT_EQ(distinct.size(), reported.size()) << "two sessions reported the same paper";
  for (const std::string& path : distinct)
    EXPECT_EQ(onServer.count(path), 1u) << "reported but not on the server: " << path;
  EXPECT_LE(onServer.size(), distinct.size() + unreported) << "papers that no session reported";
}

// Two PCs, two sessions each, at once: with the fake clock every session draws
// the same questions, so only the folder lock and the reread keep them apart.
TEST_F(SmbShare, TwoSessionsOnEachOfTwoPCsShareNoQuestion) {
  constexpr int SESSIONS_PER_MOUNT = 2;
  constexpr int PAPERS_PER_SESSION = 15;
  constexpr int QUESTIONS = 20;
  writeAccountTable(served(), {accountLine(USER, "小学", DEFAULT_PASSWORD)});
  ProgramOptions like = programIn("", LOGIN + paperCounts(PAPERS_PER_SESSION, QUESTIONS));
  like.fakeTime = FIXED_TIME;
  like.env = {breakTimeEntry()};
  like.timeoutSeconds = 300;
  const std::vector<ProgramOptions> sessions = sessionsInEach(
      {mount(1).string(), mount(2).string()}, SESSIONS_PER_MOUNT, like,
      [](ProgramOptions& session, std::size_t pc) { session.inChild = hostNamed("pc" + std::to_string(pc + 1)); });
  const auto started = std::chrono::steady_clock::now();
  const std::vector<ProgramResult> results = runProgramsTogether(sessions);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::vector<std::string> reported = expectCleanSessions(results, PAPERS_PER_SESSION, [](std::size_t i) {
    return "session " + std::to_string(i) + " on pc" + std::to_string(i / SESSIONS_PER_MOUNT + 1);
  });
  stop();
  std::cout << "[ figures  ] " << sessions.size() << " sessions x " << PAPERS_PER_SESSION << " papers in " << seconds
            << " s\n";
  expectFolderMatches(served() / USER, reported, "2 + 2 sessions");
  EXPECT_EQ(reported.size(), sessions.size() * PAPERS_PER_SESSION);
}

// A session on pc1 is killed in the middle of its work while a session on
// pc2 waits to save: the one on pc2 saves within the (lowered) break time, and
// so does the next session on pc1, which finds its dead predecessor's lock.
// Kills go on, past the first four, until one of them has left its lock
// behind, so that breaking a lock of another PC is always among them.
TEST_F(SmbShare, AKilledSessionStopsNeitherPC) {
  writeAccountTable(served(), {accountLine(USER, "小学", DEFAULT_PASSWORD)});
  std::string manyCounts;
  for (int i = 0; i < 40; ++i) manyCounts += std::to_string(10 + i % 21) + "\n";
  // The moments of the kills, in turn: this many milliseconds after the n-th
  // saved paper, with more counts waiting (a save on the share holds the lock
  // for some 25 ms of every 35), or right after a count was sent (n = 0).
  struct Moment {
    int saved;
    int delayMs;
  };
  const Moment KILL_AT[] = {{1, 0}, {0, 0}, {3, 10}, {2, 20}, {1, 5}};
  constexpr int MOST_KILLS = 25;
  std::vector<std::string> reported;
  int kills = 0, locksLeft = 0;
  for (; kills < MOST_KILLS && (kills < 4 || locksLeft == 0); ++kills) {
    const Moment moment = KILL_AT[static_cast<std::size_t>(kills) % std::size(KILL_AT)];
    const int savedBefore = moment.saved;
    SCOPED_TRACE("kill " + std::to_string(kills) + ", " + std::to_string(moment.delayMs) + " ms after " +
                 std::to_string(savedBefore) + " saved papers");
    LiveProgram killed(mount(1).string(), onHost("pc1"));
    LiveProgram beside(mount(2).string(), onHost("pc2"));
    ASSERT_TRUE(beside.send(LOGIN));
    ASSERT_TRUE(beside.waitFor(WORK_PROMPT_END, 1, PATIENCE_MS)) << beside.output();
    ASSERT_TRUE(killed.send(LOGIN));
    ASSERT_TRUE(killed.waitFor(WORK_PROMPT_END, 1, PATIENCE_MS)) << killed.output();
    if (savedBefore > 0) {
      ASSERT_TRUE(killed.send(manyCounts));
      ASSERT_TRUE(waitForAnswers(killed, savedBefore, PATIENCE_MS)) << killed.output();
      ASSERT_EQ(savedIn(killed), savedBefore) << killed.output();
      std::this_thread::sleep_for(std::chrono::milliseconds(moment.delayMs));
    } else {
      ASSERT_TRUE(killed.send("30\n"));
    }
    killed.kill();
    killed.wait(PATIENCE_MS);
    for (const std::string& path : reportedPapers(killed.output())) reported.push_back(path);
    const bool lockLeft = fs::exists(served() / USER / ".lock");
    locksLeft += lockLeft ? 1 : 0;

    const auto waited = std::chrono::steady_clock::now();
    ASSERT_TRUE(beside.send("30\n12\n"));
    EXPECT_TRUE(waitForAnswers(beside, 2, PATIENCE_MS)) << beside.output();
    EXPECT_EQ(savedIn(beside), 2) << beside.output();
    std::cout << "[ figures  ] a session on pc2 saved 2 papers "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - waited).count() << " s after the kill"
              << (lockLeft ? ", which left its lock" : "") << "\n";
    beside.closeInput();
    EXPECT_EQ(beside.wait(PATIENCE_MS), 0) << beside.output();
    for (const std::string& path : reportedPapers(beside.output())) reported.push_back(path);

    LiveProgram next(mount(1).string(), onHost("pc1"));
    ASSERT_TRUE(next.send(LOGIN + "15\n"));
    EXPECT_TRUE(waitForAnswers(next, 1, PATIENCE_MS)) << next.output();
    EXPECT_EQ(savedIn(next), 1) << next.output();
    next.closeInput();
    EXPECT_EQ(next.wait(PATIENCE_MS), 0) << next.output();
    for (const std::string& path : reportedPapers(next.output())) reported.push_back(path);
  }
  stop();
  EXPECT_GT(locksLeft, 0) << "no kill of " << kills << " left a lock to break";
  expectFolderMatches(served() / USER, reported, "after " + std::to_string(kills) + " kills",
                      static_cast<std::size_t>(kills));
}

// The server goes away under a session and comes back: the saves meanwhile
// fail with their reason and leave nothing behind, and the same session saves
// again once the server is back, repeating nothing.
TEST_F(SmbShare, ASessionOutlivesTheServerStoppingAndStarting) {
  writeAccountTable(served(), {accountLine(USER, "小学", DEFAULT_PASSWORD)});
  LiveProgram session(mount(1).string(), onHost("pc1"));
  ASSERT_TRUE(session.send(LOGIN + "20\n"));
  ASSERT_TRUE(session.waitFor(WORK_PROMPT_END, 2, PATIENCE_MS)) << session.output();
  ASSERT_EQ(savedIn(session), 1) << session.output();

  stopServer();
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(session.send("20\n"));
  ASSERT_TRUE(session.waitFor(WORK_PROMPT_END, 3, PATIENCE_MS))
      << "no answer while the server is gone: " << session.output();
  const double failedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  EXPECT_EQ(savedIn(session), 1) << session.output();
  EXPECT_EQ(occurrences(session.output(), SAVE_FAILURE_REASON), 1) << session.output();
  const std::string& said = session.output();
  const std::size_t reason = said.find(SAVE_FAILURE_REASON);
  std::cout << "[ figures  ] a save with the server gone failed after " << failedAfter
            << " s: " << (reason == std::string::npos ? "" : said.substr(reason, said.find('\n', reason) - reason))
            << "\n";
  EXPECT_EQ(auditFolder(served() / USER).papers.size(), 1u);

  startServer();
  // The client fails every call for a few seconds after the server comes
  // back (longer on a busy computer): the teacher asks again, once a second,
  // until a paper is saved; the bound is for a hang only.
  const auto restarted = std::chrono::steady_clock::now();
  const auto patience = restarted + std::chrono::milliseconds(PATIENCE_MS);
  int asked = 0;
  for (int prompts = 3; savedIn(session) < 2 && std::chrono::steady_clock::now() < patience; ++asked) {
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(session.send("20\n"));
    ASSERT_TRUE(session.waitFor(WORK_PROMPT_END, ++prompts, PATIENCE_MS)) << session.output();
  }
  EXPECT_EQ(savedIn(session), 2) << session.output();
  std::cout << "[ figures  ] saved again "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count()
            << " s after the server came back (" << asked << " tries)\n";
  session.closeInput();
  EXPECT_EQ(session.wait(PATIENCE_MS), 0) << session.output();
  stop();
  expectFolderMatches(served() / USER, reportedPapers(session.output()), "across a server restart");
}

}  // namespace
}  // namespace qinghe::testing
