// Sessions of one teacher killed (SIGKILL) at moments chosen by what they have
// said: after their n-th saved paper while more counts wait in the pipe, or
// right after a count was sent, before any reply. Some rounds have a second
// session running beside the one killed, which must go on saving even when the
// killed one held the folder's lock. Afterwards one start reads the folder,
// and a last session saves: at every point the folder holds only whole papers
// with no question twice, and at rest no more than one small hidden file.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/folder_audit.h"
#include "faults/live_program.h"
#include "platform/process.h"
#include "support/account_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe::testing {
namespace {

namespace fs = std::filesystem;

const std::string USER = "张三1";
const std::string LOGIN = USER + " " + DEFAULT_PASSWORD + "\n";
const std::string LOCK = ".lock";
const std::string LOCK_OWNER = ".lock/owner";
// Long enough only to tell a hang from a slow machine.
constexpr int PATIENCE_MS = 60000;

enum class KillAt {
  // After the n-th saved paper, with many more counts waiting, so that the
  // kill falls somewhere in the following save.
  AfterSaved,
  // Right after a count is sent, without waiting for anything.
  RightAfterCount,
};

struct KillRound {
  KillAt at;
  int saved;
  // A second session of the teacher, running while the first is killed, saves
  // after the kill.
  bool beside;
};

const KillRound ROUNDS[] = {
    {KillAt::AfterSaved, 1, false},      {KillAt::RightAfterCount, 0, false}, {KillAt::AfterSaved, 3, true},
    {KillAt::RightAfterCount, 0, true},  {KillAt::AfterSaved, 2, false},      {KillAt::AfterSaved, 1, true},
    {KillAt::RightAfterCount, 0, false}, {KillAt::AfterSaved, 5, false},      {KillAt::RightAfterCount, 0, true},
};
constexpr int PASSES = 3;

// Every hidden file of the folder that a save leaves while it runs.
std::set<std::string> leftovers(const FolderAudit& audit) {
  std::set<std::string> found;
  for (const std::string& name : audit.others) {
    if (name == LOCK || isTemporaryFileName(name)) found.insert(name);
  }
  return found;
}

// Checks that a lock a killed session left names its holder, and that the
// holder is gone, so that the next session that saves can break it at once.
// A lock folder without its owner line (its taker died between making it, or
// its owner file, and writing the line) is broken by the file server's clock within seconds; it
// is counted. Returns the number of such folders.
int expectLocksNameDeadHolders(const fs::path& folder, const FolderAudit& audit) {
  if (audit.others.count(LOCK) == 0) return 0;
  if (!fs::exists(folder / LOCK_OWNER)) return 1;
  const std::string content = readFile(folder / LOCK_OWNER);
  // Killed between creating the owner file and writing its one line.
  if (content.empty()) return 1;
  const long holder = lockHolderPid(content);
  EXPECT_GT(holder, 0) << "the lock's owner line has another form: [" << content << "]";
  EXPECT_FALSE(platform::processIsRunning(holder)) << "the lock names a live process: " << content;
  return 0;
}

void expectOnlyWholePapers(const FolderAudit& audit) {
  EXPECT_EQ(audit.brokenPapers, std::vector<std::string>{});
  EXPECT_EQ(audit.repeats(), 0u) << "first repeated: " << (audit.repeated.empty() ? "" : audit.repeated.begin()->first);
  EXPECT_EQ(leftovers(audit), audit.others) << "an entry that no save makes";
}

TEST(KilledSessions, LeaveOnlyWholePapersAndAtMostOneHiddenFileAtRest) {
  TempDir dir;
  writeAccountTable(dir.path(), {accountLine(USER, "小学", DEFAULT_PASSWORD)});
  const fs::path folder = dir.path() / USER;
  std::string manyCounts;
  for (int i = 0; i < 40; ++i) manyCounts += std::to_string(10 + i % 21) + "\n";

  int roundsLeavingLock = 0, roundsLeavingTemporary = 0, locksBrokenBeside = 0, namelessLocks = 0;
  for (int pass = 0; pass < PASSES; ++pass) {
    for (const KillRound& round : ROUNDS) {
      SCOPED_TRACE("pass " + std::to_string(pass) + ", kill " +
                   (round.at == KillAt::AfterSaved ? "after saved paper " + std::to_string(round.saved)
                                                   : std::string("right after a count")) +
                   (round.beside ? ", with a session beside" : ""));
      const bool lockBefore = fs::exists(folder / LOCK);
      LiveProgram killed(dir.path().string());
      std::optional<LiveProgram> beside;
      if (round.beside) {
        beside.emplace(dir.path().string());
        ASSERT_TRUE(beside->send(LOGIN));
        ASSERT_TRUE(beside->waitFor(WORK_PROMPT_END, 1, PATIENCE_MS)) << beside->output();
      }
      ASSERT_TRUE(killed.send(LOGIN));
      ASSERT_TRUE(killed.waitFor(WORK_PROMPT_END, 1, PATIENCE_MS)) << killed.output();
      if (round.at == KillAt::AfterSaved) {
        ASSERT_TRUE(killed.send(manyCounts));
        ASSERT_TRUE(killed.waitFor(SAVED, round.saved, PATIENCE_MS)) << killed.output();
      } else {
        ASSERT_TRUE(killed.send("30\n"));
      }
      killed.kill();
      const int status = killed.wait(PATIENCE_MS);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << killed.output();

      const FolderAudit afterKill = auditFolder(folder);
      expectOnlyWholePapers(afterKill);
      for (const std::string& path : reportedPapers(killed.output())) {
        EXPECT_TRUE(fs::is_regular_file(dir.path() / path)) << "reported but missing: " << path;
      }
      const bool lockLeft = afterKill.others.count(LOCK) != 0;
      roundsLeavingLock += lockLeft ? 1 : 0;
      for (const std::string& name : afterKill.others) {
        if (isTemporaryFileName(name)) ++roundsLeavingTemporary;
      }
      namelessLocks += expectLocksNameDeadHolders(folder, afterKill);

      if (beside) {
        // The killed session's lock, if it held it, is broken by this one.
        if (lockLeft || lockBefore) ++locksBrokenBeside;
        ASSERT_TRUE(beside->send("30\n12\n")) << beside->output();
        EXPECT_TRUE(beside->waitFor(SAVED, 2, PATIENCE_MS)) << beside->output();
        beside->closeInput();
        const int besideStatus = beside->wait(PATIENCE_MS);
        EXPECT_TRUE(WIFEXITED(besideStatus) && WEXITSTATUS(besideStatus) == 0) << beside->output();
        const FolderAudit afterBeside = auditFolder(folder);
        expectOnlyWholePapers(afterBeside);
        EXPECT_EQ(afterBeside.others.count(LOCK), 0u) << "a lock whose holder was killed outlived the next save";
      }
    }
  }

  // Every start removes the temporary papers of dead sessions, so only the
  // last kill can hand one to the start below: kill sessions in the middle of
  // their saves until one leaves its temporary paper (and so its lock).
  int lastKills = 0;
  for (bool temporaryLeft = false; !temporaryLeft && lastKills < 60; ++lastKills) {
    LiveProgram killed(dir.path().string());
    ASSERT_TRUE(killed.send(LOGIN + manyCounts));
    ASSERT_TRUE(killed.waitFor(SAVED, 1 + lastKills % 3, PATIENCE_MS)) << killed.output();
    killed.kill();
    killed.wait(PATIENCE_MS);
    const FolderAudit afterKill = auditFolder(folder);
    namelessLocks += expectLocksNameDeadHolders(folder, afterKill);
    for (const std::string& name : afterKill.others) temporaryLeft = temporaryLeft || isTemporaryFileName(name);
  }

  std::cout << "[ figures  ] " << PASSES * std::size(ROUNDS) << " kills: " << roundsLeavingLock << " left the lock, "
            << roundsLeavingTemporary << " temporary papers left, " << locksBrokenBeside
            << " dead holders' locks met by a session beside, " << namelessLocks
            << " lock folders without their owner line\n";

  // The killed sessions are all gone: whatever they left is abandoned.
  const FolderAudit beforeStart = auditFolder(folder);
  expectOnlyWholePapers(beforeStart);
  std::cout << "[ figures  ] before the next start (" << lastKills << " more kills): " << beforeStart.summary() << ":";
  for (const std::string& name : beforeStart.others) std::cout << " " << name;
  std::cout << "\n";
  const std::string lockBeforeStart = readFile(folder / LOCK_OWNER);

  // A start that saves nothing removes the abandoned temporary papers and
  // leaves the lock file alone; the papers stay as they were.
  const ProgramResult start = runProgram(programIn(dir.path().string(), LOGIN));
  EXPECT_EQ(start.exitCode, 0) << start.out << start.err;
  const FolderAudit afterStart = auditFolder(folder);
  EXPECT_EQ(afterStart.papers, beforeStart.papers);
  std::set<std::string> locksBefore;
  for (const std::string& name : beforeStart.others) {
    if (!isTemporaryFileName(name)) locksBefore.insert(name);
  }
  EXPECT_EQ(afterStart.others, locksBefore) << "only the temporary papers go at start-up";
  if (afterStart.others.count(LOCK) != 0) {
    EXPECT_EQ(readFile(folder / LOCK_OWNER), lockBeforeStart) << "changed by the start";
  }

  // The next save breaks a dead holder's lock and takes its own away again;
  // its papers repeat nothing of the earlier ones.
  const ProgramResult next = runProgram(programIn(dir.path().string(), LOGIN + "30\n30\n"));
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_EQ(reportedPapers(next.out).size(), 2u) << next.out;
  const FolderAudit atRest = auditFolder(folder);
  expectOnlyWholePapers(atRest);
  EXPECT_EQ(atRest.papers.size(), afterStart.papers.size() + 2);
  EXPECT_EQ(atRest.others.count(LOCK), 0u);
  // What killed sessions left beside the lock (a lock moved aside, a probe
  // of the file server's time) goes at the start.
  EXPECT_EQ(atRest.others, std::set<std::string>{}) << "a hidden entry at rest";
  std::cout << "[ figures  ] at rest: " << atRest.summary() << "\n";
}

}  // namespace
}  // namespace qinghe::testing
