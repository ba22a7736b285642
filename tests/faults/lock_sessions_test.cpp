// The folder lock under what real sessions meet: a holder stopped past the
// break time, a waiter whose clock runs ahead or a day behind, odd entries at
// the lock's name, an output that is gone (SIGPIPE), computers whose names
// differ only in bytes outside ASCII, and a paper that cannot be read. Every
// case ends with the folder audited: whole papers, no question twice, no lock
// left.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "faults/folder_audit.h"
#include "faults/live_program.h"
#include "locking/lock.h"
#include "papers/paper_store.h"
#include "platform/process.h"
#include "support/account_fixture.h"
#include "support/child_command.h"
#include "support/ended_process.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"
#include "support/unprivileged.h"

namespace qinghe::testing {
namespace {

namespace fs = std::filesystem;

const std::string USER = "张三1";
const std::string LOGIN = USER + " " + DEFAULT_PASSWORD + "\n";
const std::string WAITING = "另一个会话正在文件夹" + USER + "中保存试卷，正在等待";
const std::string BROKEN = "文件夹" + USER + "的锁已无人持有，已解除";
const std::string LOST = "本会话暂停期间文件夹" + USER + "的锁被解除";

// The last lines of a session's output, for a failure message.
std::string endOf(const std::string& output) {
  constexpr std::size_t SHOWN = 1500;
  return output.size() <= SHOWN ? output : output.substr(output.size() - SHOWN);
}
constexpr int PATIENCE_MS = 60000;

// The setting of the programs' test builds that lowers the break time.
std::string breakAfter(int seconds) { return "QINGHE_LOCK_BREAK_SECONDS=" + std::to_string(seconds); }

class LockSessions : public ::testing::Test {
 protected:
  void SetUp() override { writeAccountTable(dir.path(), {accountLine(USER, "小学", DEFAULT_PASSWORD)}); }
  fs::path folder() const { return dir.path() / USER; }
  std::string workdir() const { return dir.path().string(); }

  // The program's test build copied where the unprivileged user can run it
  // (bin/, removed by expectSoundFolder), with the whole folder handed to
  // that user; returns the copy's path.
  std::string unprivilegedBinary() {
    fs::create_directory(dir.path() / "bin");
    const std::string binary = unprivilegedCopyOf(testClockBuildOf(QINGHE_BINARY), dir.path() / "bin");
    handToUnprivileged(dir.path());
    return binary;
  }
  // A run of `binary` as the unprivileged user, its clock fixed (so every run
  // draws the same questions), fed `input`.
  ProgramOptions unprivilegedRun(const std::string& binary, const std::string& input) const {
    ProgramOptions options = programIn(workdir(), input);
    options.binary = binary;
    options.fakeTime = FIXED_TIME;
    options.inChild = dropRootInChild;
    return options;
  }

  // Every reported paper is there, the folder holds only whole papers with no
  // question twice, and no lock is left.
  void expectSoundFolder(const std::vector<std::string>& outputs) {
    fs::remove_all(dir.path() / "bin");
    const FolderAudit audit = auditFolder(folder());
    std::size_t reported = 0;
    for (const std::string& output : outputs) {
      for (const std::string& path : reportedPapers(output)) {
        ++reported;
        EXPECT_TRUE(fs::is_regular_file(dir.path() / path)) << "reported but missing: " << path;
      }
    }
    EXPECT_EQ(audit.papers.size(), reported);
    EXPECT_EQ(audit.repeats(), 0u) << "first repeated: "
                                   << (audit.repeated.empty() ? "" : audit.repeated.begin()->first);
    EXPECT_EQ(audit.brokenPapers, std::vector<std::string>{});
    EXPECT_EQ(audit.others, std::set<std::string>{}) << "a lock or temporary file stayed";
    std::cout << "[ figures  ] " << audit.summary() << "\n";
  }

  TempDir dir;
};

// Sessions stopped with SIGSTOP while they save, for longer than the break
// time, lose their lock to a session beside; woken, each takes the lock again,
// reads what was saved meanwhile, and replaces what its paper repeats. The
// production rule with the break time lowered to 1 s; each stop lasts until
// the session beside has broken the lock, however long that takes on a busy
// computer, as a stop of 90 s would. Both sessions draw the very same
// questions (fake clock).
TEST_F(LockSessions, AHolderStoppedPastTheBreakTimeRepeatsNothing) {
  LiveOptions options;
  options.fakeTime = FIXED_TIME;
  options.env = {breakAfter(1)};
  LiveProgram stopped(workdir(), options);
  LiveProgram beside(workdir(), options);
  ASSERT_TRUE(stopped.send(LOGIN) && beside.send(LOGIN));
  ASSERT_TRUE(stopped.waitFor(WORK_PROMPT_END, 1, PATIENCE_MS) && beside.waitFor(WORK_PROMPT_END, 1, PATIENCE_MS));
  ASSERT_TRUE(stopped.send(paperCounts(600, 10)));
  ASSERT_TRUE(beside.send(paperCounts(600, 10)));
  // Stopped when the lock names it, until a stop has fallen inside a holding.
  const fs::path owner = folder() / ".lock" / locking::OWNER_FILE;
  const std::string mine = " " + std::to_string(stopped.pid()) + " ";
  int stops = 0;
  for (int tries = 0; tries < 200000 && occurrences(stopped.output(), LOST) == 0 && stops < 20; ++tries) {
    if (readFile(owner).find(mine) == std::string::npos) continue;
    stopped.sendSignal(SIGSTOP);
    ++stops;
    // Until the lock names it no more (broken beside, or released just before
    // the stop) or the session beside has nothing left to save; reading the
    // output beside keeps it from blocking on a full pipe.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(PATIENCE_MS);
    while (readFile(owner).find(mine) != std::string::npos && occurrences(beside.output(), SAVED) < 600 &&
           std::chrono::steady_clock::now() < patience) {
      beside.waitFor(BROKEN, occurrences(beside.output(), BROKEN) + 1, 10);
    }
    stopped.sendSignal(SIGCONT);
    stopped.waitFor(SAVED, occurrences(stopped.output(), SAVED) + 1, 5000);
  }
  stopped.closeInput();
  beside.closeInput();
  // Both end as at the end of any input: a raw wait status of 0.
  EXPECT_EQ(stopped.wait(PATIENCE_MS), 0);
  EXPECT_EQ(beside.wait(PATIENCE_MS), 0);
  std::cout << "[ figures  ] " << stops << " stops, " << occurrences(stopped.output(), LOST) << " locks lost, "
            << occurrences(beside.output(), BROKEN) << " broken beside, " << occurrences(beside.output(), LOST)
            << " lost beside, " << occurrences(stopped.output(), BROKEN) << " broken by the stopped one\n";
  EXPECT_GT(occurrences(stopped.output(), LOST), 0) << "no stop fell inside a holding";
  expectSoundFolder({stopped.output(), beside.output()});
  EXPECT_EQ(occurrences(stopped.output(), SAVED), 600)
      << "the stopped session's output ends: " << endOf(stopped.output());
  EXPECT_EQ(occurrences(beside.output(), SAVED), 600) << "the session beside's output ends: " << endOf(beside.output());
}

// A session whose clock is two minutes ahead, or a day behind (the program's
// test build with its clock skewed, file times left to the file system)
// breaks no live lock of the session beside: both save as fast as they can,
// with the program's own break time.
TEST_F(LockSessions, AWaiterWhoseClockIsSkewedBreaksNoLiveLock) {
  for (const char* skew : {"120", "-86400"}) {
    SCOPED_TRACE(skew);
    fs::remove_all(folder());
    LiveOptions skewed;
    skewed.binary = testClockBuildOf(QINGHE_BINARY);
    skewed.env = {std::string("QINGHE_CLOCK_SKEW=") + skew};
    LiveProgram ahead(workdir(), skewed);
    LiveProgram real(workdir());
    ASSERT_TRUE(ahead.send(LOGIN + paperCounts(40, 30)));
    ASSERT_TRUE(real.send(LOGIN + paperCounts(40, 30)));
    EXPECT_TRUE(ahead.waitFor(SAVED, 40, PATIENCE_MS)) << ahead.output();
    EXPECT_TRUE(real.waitFor(SAVED, 40, PATIENCE_MS)) << real.output();
    ahead.closeInput();
    real.closeInput();
    ahead.wait(PATIENCE_MS);
    real.wait(PATIENCE_MS);
    EXPECT_EQ(occurrences(ahead.output() + real.output(), BROKEN), 0) << "a live lock was broken";
    expectSoundFolder({ahead.output(), real.output()});
  }
}

// What stands at the lock's name and no live session made is held by someone
// unknown: broken after the break time (here lowered to 3 s) with one line
// each for the wait and the break, or, where it cannot be removed safely, the
// save fails with its reason, naming the entry. Never a save without the lock,
// never a wait that ends otherwise than with the break or the failure.
struct OddEntry {
  const char* name;
  void (*make)(const fs::path& lock);
  bool breakable;
  // In an entry that cannot be broken: the file in it that the reason names
  // and that stays as it was.
  const char* kept = "";
};

const OddEntry ODD_ENTRIES[] = {
    {"OldLockFile", [](const fs::path& lock) { writeFile(lock, "pc7 12 1709802302 0123456789abcdef\n"); }, true},
    {"Fifo", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, true},
    {"LinkToADevice", [](const fs::path& lock) { fs::create_symlink("/dev/zero", lock); }, true},
    {"DanglingLink", [](const fs::path& lock) { fs::create_symlink("gone", lock); }, true},
    {"UnreadableFile",
     [](const fs::path& lock) {
       writeFile(lock, "x");
       fs::permissions(lock, fs::perms::none);
     },
     true},
    {"FolderOfAnotherProgram",
     [](const fs::path& lock) {
       fs::create_directory(lock);
       writeFile(lock / "data", "keep");
     },
     false, "data"},
    {"OwnerThatIsAFolderHoldingAFile",
     [](const fs::path& lock) {
       fs::create_directories(lock / "owner");
       writeFile(lock / "owner" / "notes", "keep");
     },
     false, "owner/notes"},
};

class OddLockEntryInSession : public LockSessions, public ::testing::WithParamInterface<OddEntry> {};

TEST_P(OddLockEntryInSession, IsBrokenOrFailsTheSaveWithItsReason) {
  fs::create_directory(folder());
  GetParam().make(folder() / ".lock");
  ProgramOptions session = programIn(workdir(), LOGIN + "10\n");
  session.env = {breakAfter(3)};
  session.binary = testClockBuildOf(QINGHE_BINARY);
  // Bounds a hang only: that the wait ends at the break is told by its lines.
  session.timeoutSeconds = 120;
  const ProgramResult result = runProgram(session);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(occurrences(result.err, WAITING), 1) << result.err;
  if (GetParam().breakable) {
    EXPECT_EQ(occurrences(result.out, SAVED), 1) << result.out << result.err;
    EXPECT_EQ(occurrences(result.err, BROKEN), 1) << result.err;
    expectSoundFolder({result.out});
    EXPECT_TRUE(fs::exists("/dev/zero"));
  } else {
    EXPECT_EQ(occurrences(result.out, SAVE_FAILURE), 1) << result.out;
    EXPECT_NE(result.err.find(SAVE_FAILURE_REASON + "无法取得文件夹的锁）：" + USER + "/.lock/" + GetParam().kept),
              std::string::npos)
        << result.err;
    EXPECT_EQ(auditFolder(folder()).papers.size(), 0u) << "saved without the lock";
    EXPECT_EQ(readFile(folder() / ".lock" / GetParam().kept), "keep");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddLockEntryInSession, ::testing::ValuesIn(ODD_ENTRIES),
                         [](const ::testing::TestParamInfo<OddEntry>& entry) { return std::string(entry.param.name); });

// An output that is gone ends the program at the first message after a save
// (SIGPIPE), and the lock is released before that message.
TEST_F(LockSessions, AClosedOutputEndsTheProgramWithTheLockReleased) {
  LiveProgram program(workdir());
  ASSERT_TRUE(program.send(LOGIN));
  ASSERT_TRUE(program.waitFor(WORK_PROMPT_END, 1, PATIENCE_MS));
  program.closeOutput();
  ASSERT_TRUE(program.send("10\n"));
  const int status = program.wait(PATIENCE_MS);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
  const FolderAudit audit = auditFolder(folder());
  EXPECT_EQ(audit.papers.size(), 1u);
  EXPECT_EQ(audit.others, std::set<std::string>{}) << "the lock outlived the program";
}

// A session told to stop (SIGTERM, SIGINT, SIGHUP) while it holds the lock
// removes the lock before it ends.
TEST_F(LockSessions, ASessionToldToStopWhileHoldingTheLockRemovesIt) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    LiveProgram program(workdir());
    ASSERT_TRUE(program.send(LOGIN + paperCounts(3000, 10)));
    const fs::path owner = folder() / ".lock" / locking::OWNER_FILE;
    const std::string mine = " " + std::to_string(program.pid()) + " ";
    bool sent = false;
    for (int tries = 0; tries < 1000000 && !sent; ++tries) {
      if (readFile(owner).find(mine) == std::string::npos) continue;
      program.sendSignal(signal);
      sent = true;
    }
    ASSERT_TRUE(sent) << "the session never held the lock";
    const int status = program.wait(PATIENCE_MS);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_FALSE(fs::exists(folder() / ".lock"))
        << "the lock outlived the session: " << readFile(owner) << " " << program.output().substr(0, 300);
    fs::remove_all(folder() / ".lock");
  }
}

// Runs in the child before exec: a host name of its own (a UTS namespace).
void becomeHost(const std::string& name) {
  if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name.data(), name.size()) != 0) _exit(125);
}

bool canSetHostNames() {
  const pid_t child = fork();
  if (child == 0) _exit(::unshare(CLONE_NEWUTS) == 0 && ::sethostname("x", 1) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two computers whose names differ only in bytes outside ASCII ("甲乙" and
// "丙丁") stay two computers: the lock of one whose process is gone is broken
// at once only by that computer, and the temporary file it left is removed at
// the start only there.
TEST_F(LockSessions, ComputerNamesOutsideAsciiStayApart) {
  if (!canSetHostNames()) GTEST_SKIP() << "needs root to give sessions host names (unshare -u)";
  const std::string first = "甲乙", second = "丙丁";
  const std::string firstHost = platform::encodeHostName(first);
  ASSERT_NE(firstHost, platform::encodeHostName(second));
  fs::create_directory(folder());
  const std::string leftover = ".paper." + firstHost + "." + std::to_string(endedProcessId()) + ".0.tmp";
  const auto plantLock = [&] {
    fs::create_directory(folder() / ".lock");
    writeFile(folder() / ".lock" / locking::OWNER_FILE, firstHost + " " + std::to_string(endedProcessId()) + " t\n");
  };

  // On the other computer the lock's process may live: it is waited for.
  writeFile(folder() / leftover, "1. 1 + 1");
  plantLock();
  ProgramOptions other = programIn(workdir(), LOGIN + "10\n");
  other.env = {breakAfter(3)};
  other.binary = testClockBuildOf(QINGHE_BINARY);
  other.inChild = [&] { becomeHost(second); };
  const ProgramResult onOther = runProgram(other);
  EXPECT_EQ(occurrences(onOther.out, SAVED), 1) << onOther.out << onOther.err;
  EXPECT_EQ(occurrences(onOther.err, WAITING), 1) << onOther.err;
  EXPECT_TRUE(fs::exists(folder() / leftover)) << "another computer's temporary file was removed";

  // On its own computer it is broken at once, and the leftover goes.
  plantLock();
  ProgramOptions own = programIn(workdir(), LOGIN + "10\n");
  own.env = {breakAfter(3)};
  own.binary = testClockBuildOf(QINGHE_BINARY);
  own.inChild = [&] { becomeHost(first); };
  const ProgramResult onOwn = runProgram(own);
  EXPECT_EQ(occurrences(onOwn.out, SAVED), 1) << onOwn.out << onOwn.err;
  EXPECT_EQ(occurrences(onOwn.err, WAITING), 0) << onOwn.err;
  EXPECT_EQ(occurrences(onOwn.err, BROKEN), 1) << onOwn.err;
  EXPECT_FALSE(fs::exists(folder() / leftover));
  expectSoundFolder({onOther.out, onOwn.out});
}

// A paper that cannot be read at the start is named on standard error with its
// reason; the reread before the next save tries it again, and once read, its
// questions count. Both runs draw the same questions (fake clock), so only
// reading the paper keeps the second run from repeating the first.
TEST_F(LockSessions, AnUnreadablePaperIsNamedAndCountsOnceReadable) {
  if (!canRunUnprivileged()) GTEST_SKIP() << "cannot run the program as an unprivileged user";
  const std::string binary = unprivilegedBinary();
  const ProgramResult first = runProgram(unprivilegedRun(binary, LOGIN + "10\n"));
  const std::vector<std::string> saved = reportedPapers(first.out);
  ASSERT_EQ(saved.size(), 1u) << first.out << first.err;
  const fs::path paper = dir.path() / saved[0];
  fs::permissions(paper, fs::perms::none);

  LiveOptions options;
  options.fakeTime = FIXED_TIME;
  options.binary = binary;
  options.inChild = dropRootInChild;
  LiveProgram second(workdir(), options);
  ASSERT_TRUE(second.send(LOGIN));
  ASSERT_TRUE(second.waitFor(WORK_PROMPT_END, 1, PATIENCE_MS)) << second.output();
  EXPECT_NE(second.output().find("试卷文件无法读取（没有读取权限），下次保存前再试：" + saved[0]), std::string::npos)
      << second.output();
  fs::permissions(paper, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(second.send("10\n"));
  ASSERT_TRUE(second.waitFor(SAVED, 1, PATIENCE_MS)) << second.output();
  second.closeInput();
  second.wait(PATIENCE_MS);
  EXPECT_EQ(occurrences(second.output(), "试卷文件无法读取"), 1) << "reported more than once";
  expectSoundFolder({first.out, second.output()});
}

// A folder that the reread before a save must list and cannot (here its
// owner may enter and write it but not list it) may hold papers the session
// has not read: the paper is not saved, with the reason. Both runs draw the
// same questions (fake clock), and without the record of recent saves only a
// listing finds the first run's paper, so a save would repeat it whole.
TEST_F(LockSessions, AFolderThatCannotBeListedSavesNoPaperBlind) {
  if (!canRunUnprivileged()) GTEST_SKIP() << "cannot run the program as an unprivileged user";
  const ProgramOptions run = unprivilegedRun(unprivilegedBinary(), LOGIN + "10\n");
  const ProgramResult first = runProgram(run);
  ASSERT_EQ(reportedPapers(first.out).size(), 1u) << first.out << first.err;
  ASSERT_TRUE(fs::remove(folder() / RECENT_PAPERS_FILE));

  fs::permissions(folder(), fs::perms::owner_write | fs::perms::owner_exec);
  const ProgramResult second = runProgram(run);
  fs::permissions(folder(), fs::perms::owner_all);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(reportedPapers(second.out), std::vector<std::string>{}) << second.out;
  EXPECT_EQ(occurrences(second.out, SAVE_FAILURE), 1) << second.out;
  EXPECT_NE(second.err.find("试卷没有保存（没有读取权限）："), std::string::npos) << second.err;
  expectSoundFolder({first.out});
}

}  // namespace
}  // namespace qinghe::testing
