// A save of a paper, and a change of the account table, paused right before
// each of their system calls in turn, on the real programs: strace holds the
// session at its N-th call (a delay injected on entry, ended by the test),
// meanwhile a second session breaks the lock and saves (or changes the
// table), then the held session resumes, or is killed there; a held save is
// also resumed and then killed where it would take the lock again, before it
// can repair what it did while it had lost the lock. For every N and every
// outcome: no question in two papers of the folder (a third session,
// logged in before, saves last and would repeat a paper hidden from it),
// every paper a session reported is on disk and whole, every change the tool
// reported done is in the table, and every session ends as it should. On a
// local folder and on the SMB share of smb_sessions_test.cpp. Slow (minutes):
// labelled "slow", kept out of the quick runs.
//
// Which call is the N-th: a first run of the same session under strace alone
// lists the calls on the teacher's folder (on the table and its lock) from the
// moment the paper count is entered; the pause is then injected as strace
// counts, per thread and per call name ("openat", the 17th of the thread), and
// the trace of each paused run shows that it stopped at that very call. The
// session resumed, then killed, is held twice: strace ends the first pause by
// itself after a fixed time (ending strace would end every pause), and holds
// it again at the main thread's next mkdir, where a session that lost its lock
// takes it again.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/account_table.h"
#include "accounts/password_hash.h"
#include "faults/folder_audit.h"
#include "faults/live_program.h"
#include "faults/system_call_trace.h"
#include "faults/test_share.h"
#include "support/account_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string USER = "张三1";
const std::string LOGIN = USER + " " + DEFAULT_PASSWORD + "\n";
const std::string COUNT = "10\n";
const std::string NEW_PASSWORD = "NewPass1";
const std::string ADDED = "赵六";
const std::string ADDED_PASSWORD = "Second2";
// The break time of the programs' test builds, lowered: the held session
// stays held until the test ends the pause, however long the other one takes.
const std::string BREAK_TIME = "QINGHE_LOCK_BREAK_SECONDS=1";
// Longer than any run; the test ends every pause itself.
const std::string PAUSE = "600s";
// Runs at a time: each is a held session and one or two others, mostly
// waiting.
constexpr int RUNS_AT_A_TIME = 6;
// Bounds a hang only.
constexpr int PATIENCE_MS = 120000;

// Resumed then killed: resumed after a fixed pause, held again where it would
// take the lock again, and killed there.
enum class Outcome { Resumed, Killed, ResumedThenKilled };
const char* nameOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Resumed: return "resumed";
    case Outcome::Killed: return "killed";
    case Outcome::ResumedThenKilled: return "resumed-then-killed";
  }
  return "";
}

// The N-th call of the transaction on the guarded files: where strace stops it.
struct SweepPoint {
  int n = 0;
  std::string name;
  int occurrence = 0;
  std::string line;
  // The occurrence of the main thread's first mkdir after it, in the run that
  // counted the calls: where a session that lost its lock there takes it again.
  int nextMkdir = 0;
};

// Where the sessions of one run work: the data folder as each of them sees it
// (through its mount) and on the disk, and the host name of each (empty: this
// computer's). `fixedPause` is how long the first pause of a session resumed,
// then killed, lasts there: long enough for the session beside to break the
// lock and save.
struct Place {
  fs::path held, beside, later, onDisk;
  std::string heldHost, besideHost, laterHost;
  std::chrono::seconds fixedPause{0};
};

std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The pauses strace injects for a run of `outcome` held at `point`: one there
// that the test ends itself; for a session resumed, then killed, a fixed one
// there and a long one at the next mkdir. strace keeps one rule per call
// name, so a point that is a mkdir itself gets one rule for both calls, with
// the fixed pause (the test kills the session early in the second one).
std::vector<std::string> pausesFor(const SweepPoint& point, Outcome outcome, std::chrono::seconds fixedPause) {
  auto pause = [](const std::string& name, const std::string& length, const std::string& when) {
    return "inject=" + name + ":delay_enter=" + length + ":when=" + when;
  };
  const std::string at = std::to_string(point.occurrence);
  if (outcome != Outcome::ResumedThenKilled) return {pause(point.name, PAUSE, at)};
  const std::string fixed = std::to_string(fixedPause.count()) + "s";
  const std::string retake = std::to_string(point.nextMkdir);
  if (point.name == "mkdir") return {pause("mkdir", fixed, at + ".." + retake)};
  return {pause(point.name, fixed, at), pause("mkdir", PAUSE, retake)};
}

// The words that start `binary` with `args` under strace, writing its trace to
// `trace` and injecting `pauses` (strace's inject= expressions). -D keeps the
// program the child of the test (the pid the test holds is its own); -I1 lets
// SIGTERM end strace, which then lets the program go on; -y writes the path
// of each descriptor.
LiveOptions tracedRun(const std::string& binary, const std::vector<std::string>& args, const fs::path& trace,
                      const std::vector<std::string>& pauses) {
  std::string command = "exec strace -I1 -D -f -y -q -o " + shellQuoted(trace.string());
  for (const std::string& pause : pauses) command += " -e " + shellQuoted(pause);
  command += " \"$0\"";
  for (const std::string& arg : args) command += " " + shellQuoted(arg);
  LiveOptions options;
  options.binary = binary;
  options.prefix = {"/bin/sh", "-c", command};
  return options;
}

// A field of /proc/PID/status ("TracerPid"), or "" when there is none.
std::string statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  }
  return "";
}

pid_t tracerOf(pid_t pid) {
  const std::string tracer = statusField(pid, "TracerPid");
  return tracer.empty() ? 0 : static_cast<pid_t>(std::stol(tracer));
}

bool gone(pid_t pid) {
  const std::string state = statusField(pid, "State");
  return state.empty() || state.starts_with("Z");
}

// Waits until `pid` stands stopped by its tracer at one system call, the same
// one for a third of a second: a passing call stops it for microseconds only.
// False when it ends first, or when `instead`, asked at each look, says that
// what came instead ends the wait.
bool waitUntilHeld(pid_t pid, int timeoutMs, const std::function<bool()>& instead = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string syscallFile = "/proc/" + std::to_string(pid) + "/syscall";
  std::string last;
  int same = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (instead && instead()) return false;
    std::string now;
    if (statusField(pid, "State").starts_with("t")) std::getline(std::ifstream(syscallFile), now);
    same = !now.empty() && now == last ? same + 1 : 0;
    last = now;
    if (same >= 15) return true;
    if (gone(pid)) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string statusWords(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::string lastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const std::size_t start = trimmed.rfind('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// How many counts a session answered, saved or not.
int answers(const std::string& output) { return occurrences(output, SAVED) + occurrences(output, SAVE_FAILURE_REASON); }

// The line of a call for a message: names readable, at most 110 bytes.
std::string shownCall(const std::string& line) {
  std::string shown = readableTraceLine(line);
  if (shown.size() > 110) shown = shown.substr(0, 110) + "…";
  return shown;
}

// The two ends of a save in a trace: the read of the paper count, and the
// next read of the standard input.
bool readsTheCount(const TracedCall& call) {
  return call.name == "read" && call.line.starts_with("read(0<") &&
         call.line.find("\"" + straceQuoted(COUNT) + "\"") != std::string::npos;
}
bool readsInput(const TracedCall& call) { return call.name == "read" && call.line.starts_with("read(0<"); }

// What one paused run showed: what broke a promise, and the saves or changes
// that failed with their reason (which no promise rules out; counted only).
// For a session resumed, then killed: whether it was killed where it takes the
// lock again (or answered first, never taking it again), and how long after
// the count was sent the session beside was done.
struct RunReport {
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  bool killedRetaking = false;
  double besideSeconds = 0;
};

// The line that says why a save failed, from a session's output, or "".
std::string failureReasonIn(const std::string& output) {
  const std::size_t at = output.find(SAVE_FAILURE_REASON);
  return at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
}

// What a transaction pauses at and how one run of it goes.
class Transaction {
 public:
  virtual ~Transaction() = default;
  virtual const char* what() const = 0;
  // How a held run of it ends, one run of each for every call.
  virtual std::vector<Outcome> outcomes() const = 0;
  // The calls that matter in `trace`, in order.
  virtual std::vector<TracedCall> callsThatMatter(const std::vector<TracedCall>& trace) const = 0;
  // Prepares `dataFolder` as every run finds it.
  virtual void prepare(const fs::path& dataFolder) const = 0;
  // One run that ends normally, under strace; true when it did its work.
  virtual bool runTraced(const Place& place, const fs::path& trace, std::string* output) const = 0;
  // One paused run; the problems it showed.
  virtual RunReport runPaused(const Place& place, const SweepPoint& point, Outcome outcome,
                              const fs::path& trace) const = 0;
};

// Ends the pause of `held` (the tracer lets it go) or kills it there; the
// problems with how it then ended. Waits for strace to end, so that the trace
// is whole.
void endThePause(LiveProgram& held, pid_t tracer, Outcome outcome, std::vector<std::string>& problems) {
  if (outcome == Outcome::Resumed) {
    ::kill(tracer, SIGTERM);
    if (!waitUntil([&] { return tracerOf(held.pid()) == 0; }, 10s)) problems.push_back("the pause did not end");
    held.closeInput();
    const int status = held.wait(PATIENCE_MS);
    if (status != 0) problems.push_back("the held session ended with " + statusWords(status));
  } else {
    // Held by strace, the program takes the SIGKILL only once strace lets it
    // go, and then ends before the call it was held at.
    held.kill();
    ::kill(tracer, SIGTERM);
    const int status = held.wait(PATIENCE_MS);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
      problems.push_back("the held session, killed, ended with " + statusWords(status));
  }
  if (!waitUntil([&] { return gone(tracer); }, 10s)) problems.push_back("strace did not end");
}

// Lets the fixed pause of `held`, seen at `pauseSeen`, end by itself, then
// waits until strace holds it again, at the next mkdir, where it takes the
// lock again, and kills it there. A session that answers first is let go as a
// resumed one. True when it was killed there.
bool killWhereItRetakes(LiveProgram& held, pid_t tracer, std::chrono::steady_clock::time_point pauseSeen,
                        std::chrono::seconds fixedPause, std::vector<std::string>& problems) {
  // The pause began before it was seen, so it is over by then.
  std::this_thread::sleep_until(pauseSeen + fixedPause);
  const bool heldAgain = waitUntilHeld(held.pid(), PATIENCE_MS, [&] {
    // Reads what it wrote meanwhile: an answer, saved or not, ends the wait.
    held.waitFor(SAVED, 1, 10);
    return answers(held.output()) > 0;
  });
  endThePause(held, tracer, heldAgain ? Outcome::Killed : Outcome::Resumed, problems);
  return heldAgain;
}

// Checks in the trace of a paused run that the pause came at `point`: the
// last call there for a session that was held once, the N-th call for one
// that went on, and its last call the next mkdir when it was killed retaking
// the lock.
void expectPausedAt(const Transaction& transaction, const SweepPoint& point, Outcome outcome, bool killedRetaking,
                    const fs::path& trace, std::vector<std::string>& problems) {
  const std::vector<TracedCall> everything = parseTrace(readFile(trace));
  const std::vector<TracedCall> calls = transaction.callsThatMatter(everything);
  const auto n = static_cast<std::size_t>(point.n);
  const bool wentOn = outcome == Outcome::ResumedThenKilled;
  const bool there = calls.size() >= n && (wentOn || calls.size() == n) && calls[n - 1].name == point.name &&
                     calls[n - 1].occurrence == point.occurrence;
  if (!there) {
    const TracedCall* shown = calls.size() >= n ? &calls[n - 1] : calls.empty() ? nullptr : &calls.back();
    problems.push_back("the pause came at call " + std::to_string(std::min(calls.size(), n)) + " of " +
                       std::to_string(calls.size()) +
                       (shown == nullptr ? std::string() : " " + shownCall(shown->line)) +
                       ", not there (the session made other calls than the run that counted them)");
  }
  if (!killedRetaking || everything.empty()) return;
  const long main = everything.front().thread;
  const auto last = std::find_if(everything.rbegin(), everything.rend(),
                                 [main](const TracedCall& call) { return call.thread == main; });
  if (last->name != "mkdir" || last->occurrence != point.nextMkdir)
    problems.push_back("killed at " + shownCall(last->line) + ", not at mkdir " + std::to_string(point.nextMkdir) +
                       ", where it takes the lock again");
}

class PaperSave : public Transaction {
 public:
  const char* what() const override { return "a save"; }
  std::vector<Outcome> outcomes() const override {
    return {Outcome::Resumed, Outcome::Killed, Outcome::ResumedThenKilled};
  }

  std::vector<TracedCall> callsThatMatter(const std::vector<TracedCall>& trace) const override {
    return callsOnPath(trace, straceQuoted(USER), readsTheCount, readsInput);
  }

  // One paper saved before: every session follows the record of recent saves
  // that it wrote.
  void prepare(const fs::path& dataFolder) const override {
    writeAccountTable(dataFolder, {USER + " 小学 " + storedDefaultPassword()});
    const ProgramResult first = runProgram(session(dataFolder, ""));
    EXPECT_EQ(occurrences(first.out, SAVED), 1) << first.out << first.err;
  }

  bool runTraced(const Place& place, const fs::path& trace, std::string* output) const override {
    LiveProgram traced(place.held.string(), held(place, trace, {}));
    if (!traced.send(LOGIN) || !traced.waitFor(WORK_PROMPT_END, 1, PATIENCE_MS) || !traced.send(COUNT)) return false;
    const bool saved = traced.waitFor(SAVED, 1, PATIENCE_MS);
    traced.closeInput();
    traced.wait(PATIENCE_MS);
    *output = traced.output();
    return saved;
  }

  RunReport runPaused(const Place& place, const SweepPoint& point, Outcome outcome,
                      const fs::path& trace) const override {
    RunReport report;
    std::vector<std::string>& problems = report.problems;
    // Logged in before the save, it follows the record from then on.
    LiveOptions laterOptions;
    laterOptions.fakeTime = FIXED_TIME;
    laterOptions.env = {BREAK_TIME};
    laterOptions.inChild = hostNamed(place.laterHost);
    LiveProgram later(place.later.string(), laterOptions);
    if (!later.send(LOGIN) || !later.waitFor(WORK_PROMPT_END, 1, PATIENCE_MS))
      return {{"the session that saves last did not log in: " + lastLine(later.output())}, {}};

    LiveProgram paused(place.held.string(), held(place, trace, pausesFor(point, outcome, place.fixedPause)));
    if (!paused.send(LOGIN) || !paused.waitFor(WORK_PROMPT_END, 1, PATIENCE_MS))
      return {{"the held session did not log in: " + lastLine(paused.output())}, {}};
    // The pause comes after the count is read.
    const auto countSent = std::chrono::steady_clock::now();
    if (!paused.send(COUNT)) return {{"the held session is gone: " + lastLine(paused.output())}, {}};
    if (!waitUntilHeld(paused.pid(), PATIENCE_MS)) return {{"no pause came: " + lastLine(paused.output())}, {}};
    const auto pauseSeen = std::chrono::steady_clock::now();
    const pid_t tracer = tracerOf(paused.pid());

    ProgramOptions besideOptions = session(place.beside, place.besideHost);
    const ProgramResult beside = runProgram(besideOptions);
    report.besideSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - countSent).count();
    if (const std::string reason = failureReasonIn(beside.err); !reason.empty())
      report.notes.push_back("the session beside: " + reason);
    if (beside.exitCode != 0 || answers(beside.out + beside.err) != 1)
      problems.push_back("the session beside ended with exit " + std::to_string(beside.exitCode) + ": " +
                         lastLine(beside.err));

    if (outcome == Outcome::ResumedThenKilled) {
      if (report.besideSeconds >= static_cast<double>(place.fixedPause.count()))
        problems.push_back("the session beside was done " + std::to_string(report.besideSeconds) +
                           " s after the count, the held session may have gone on before");
      report.killedRetaking = killWhereItRetakes(paused, tracer, pauseSeen, place.fixedPause, problems);
    } else {
      endThePause(paused, tracer, outcome, problems);
    }
    if (outcome != Outcome::Killed && !report.killedRetaking && answers(paused.output()) != 1)
      problems.push_back("the held session gave no answer: " + lastLine(paused.output()));

    if (const std::string reason = failureReasonIn(paused.output()); !reason.empty())
      report.notes.push_back("the held session: " + reason);
    if (!later.send(COUNT)) problems.push_back("the session that saves last is gone");
    later.closeInput();
    const int laterStatus = later.wait(PATIENCE_MS);
    if (laterStatus != 0 || answers(later.output()) != 1)
      problems.push_back("the session that saves last ended with " + statusWords(laterStatus) + ": " +
                         lastLine(later.output()));

    const FolderAudit audit = auditFolder(place.onDisk / USER);
    if (audit.repeats() > 0) {
      problems.push_back(std::to_string(audit.repeats()) + " questions given again (" +
                         std::to_string(audit.papers.size()) + " papers)");
    }
    for (const std::string& broken : audit.brokenPapers) problems.push_back("not whole: " + broken);
    for (const std::string* output : {&paused.output(), &beside.out, &later.output()}) {
      for (const std::string& path : reportedPapers(*output)) {
        if (!fs::is_regular_file(place.onDisk / pathOf(path))) problems.push_back("reported but missing: " + path);
      }
    }
    if (const std::string reason = failureReasonIn(later.output()); !reason.empty())
      report.notes.push_back("the session that saves last: " + reason);
    expectPausedAt(*this, point, outcome, report.killedRetaking, trace, problems);
    return report;
  }

 private:
  // A plain session of the test build with the fixed clock (every session
  // draws the same questions) that asks for one paper.
  static ProgramOptions session(const fs::path& dataFolder, const std::string& host) {
    ProgramOptions options = programIn(dataFolder.string(), LOGIN + COUNT);
    options.fakeTime = FIXED_TIME;
    options.env = {BREAK_TIME};
    options.inChild = hostNamed(host);
    options.timeoutSeconds = PATIENCE_MS / 1000;
    return options;
  }

  static LiveOptions held(const Place& place, const fs::path& trace, const std::vector<std::string>& pauses) {
    LiveOptions options = tracedRun(QINGHE_TEST_CLOCK_BINARY, {}, trace, pauses);
    options.env = {"QINGHE_FAKE_TIME=" + std::to_string(FIXED_TIME), "TZ=UTC", BREAK_TIME};
    options.inChild = hostNamed(place.heldHost);
    return options;
  }
};

class AccountsChange : public Transaction {
 public:
  const char* what() const override { return "an accounts change"; }
  std::vector<Outcome> outcomes() const override { return {Outcome::Resumed, Outcome::Killed}; }

  std::vector<TracedCall> callsThatMatter(const std::vector<TracedCall>& trace) const override {
    return callsOnPath(trace, ACCOUNT_TABLE_FILE, nullptr, nullptr);
  }

  void prepare(const fs::path& dataFolder) const override {
    writeAccountTable(dataFolder, {USER + " 小学 " + storedDefaultPassword()});
  }

  bool runTraced(const Place& place, const fs::path& trace, std::string* output) const override {
    LiveProgram traced(place.held.string(), passwd(place, trace, {}));
    traced.send(NEW_PASSWORD + "\n");
    traced.closeInput();
    const int status = traced.wait(PATIENCE_MS);
    *output = traced.output();
    return status == 0;
  }

  RunReport runPaused(const Place& place, const SweepPoint& point, Outcome outcome,
                      const fs::path& trace) const override {
    RunReport report;
    std::vector<std::string>& problems = report.problems;
    LiveProgram paused(place.held.string(), passwd(place, trace, pausesFor(point, outcome, place.fixedPause)));
    paused.send(NEW_PASSWORD + "\n");
    paused.closeInput();
    if (!waitUntilHeld(paused.pid(), PATIENCE_MS)) return {{"no pause came: " + lastLine(paused.output())}, {}};
    const pid_t tracer = tracerOf(paused.pid());

    ProgramOptions add;
    add.binary = QINGHE_ACCOUNTS_TEST_CLOCK_BINARY;
    add.args = {"add", ADDED, "初中"};
    add.workdir = place.beside.string();
    add.input = ADDED_PASSWORD + "\n";
    add.env = {BREAK_TIME};
    add.inChild = hostNamed(place.besideHost);
    add.timeoutSeconds = PATIENCE_MS / 1000;
    const ProgramResult added = runProgram(add);
    if (added.exitCode != 0) report.notes.push_back("add " + ADDED + " failed: " + lastLine(added.err));

    // A held passwd that fails when resumed reported no change; only its
    // ending is checked.
    int passwdStatus = -1;
    if (outcome == Outcome::Resumed) {
      ::kill(tracer, SIGTERM);
      if (!waitUntil([&] { return tracerOf(paused.pid()) == 0; }, 10s)) problems.push_back("the pause did not end");
      passwdStatus = paused.wait(PATIENCE_MS);
      if (!WIFEXITED(passwdStatus)) problems.push_back("passwd ended with " + statusWords(passwdStatus));
      if (passwdStatus != 0) report.notes.push_back("passwd failed: " + lastLine(paused.output()));
      if (!waitUntil([&] { return gone(tracer); }, 10s)) problems.push_back("strace did not end");
    } else {
      endThePause(paused, tracer, outcome, problems);
    }

    const AccountTableParse table = parseAccountTable(readFile(place.onDisk / ACCOUNT_TABLE_FILE));
    for (const AccountTableProblem& problem : table.problems)
      problems.push_back("the table has a bad line " + std::to_string(problem.lineNumber));
    auto account = [&](const std::string& name) -> const Account* {
      const auto found = std::find_if(table.accounts.begin(), table.accounts.end(),
                                      [&](const Account& entry) { return entry.username == name; });
      return found == table.accounts.end() ? nullptr : &*found;
    };
    const Account* changed = account(USER);
    if (changed == nullptr) {
      problems.push_back(USER + " is gone from the table");
    } else if (passwdStatus == 0 && !verifyPassword(NEW_PASSWORD, changed->password)) {
      problems.push_back("passwd " + USER + " reported done (exit 0), its new password is not in the table");
    }
    const Account* newcomer = account(ADDED);
    if (added.exitCode == 0 && (newcomer == nullptr || !verifyPassword(ADDED_PASSWORD, newcomer->password)))
      problems.push_back("add " + ADDED + " reported done (exit 0), " + ADDED +
                         " is not in the table; add said: " + added.err + "passwd said: " + paused.output());
    expectPausedAt(*this, point, outcome, false, trace, problems);
    return report;
  }

 private:
  static LiveOptions passwd(const Place& place, const fs::path& trace, const std::vector<std::string>& pauses) {
    LiveOptions options = tracedRun(QINGHE_ACCOUNTS_TEST_CLOCK_BINARY, {"passwd", USER}, trace, pauses);
    options.env = {BREAK_TIME};
    options.inChild = hostNamed(place.heldHost);
    return options;
  }
};

// The folders of one run: `dataFolder` as the sessions see it and on the disk.
using PlaceOf = std::function<Place(const std::string& dataFolder)>;

// The whole sweep of `transaction`: counts its calls in a traced run, then
// pauses it before each, every outcome, RUNS_AT_A_TIME runs at once; fails
// with one line for every run that went wrong.
void sweep(const Transaction& transaction, const PlaceOf& placeOf, const fs::path& onDisk, const std::string& label) {
  const auto started = std::chrono::steady_clock::now();
  TempDir traces;
  fs::create_directories(onDisk / "template");
  transaction.prepare(onDisk / "template");
  ASSERT_FALSE(::testing::Test::HasFailure());

  fs::copy(onDisk / "template", onDisk / "counted", fs::copy_options::recursive);
  std::string output;
  const fs::path countedTrace = traces.path() / "counted.trace";
  ASSERT_TRUE(transaction.runTraced(placeOf("counted"), countedTrace, &output)) << output;
  ASSERT_TRUE(waitUntil([&] { return readFile(countedTrace).find("+++ exited") != std::string::npos; }, 10s));
  const std::vector<TracedCall> everything = parseTrace(readFile(countedTrace));
  const std::vector<TracedCall> counted = transaction.callsThatMatter(everything);
  ASSERT_FALSE(counted.empty()) << "no call of " << transaction.what() << " in the trace";

  std::vector<SweepPoint> points;
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < counted.size(); ++i) {
    const SweepPoint point{static_cast<int>(i + 1), counted[i].name, counted[i].occurrence, counted[i].line,
                           callsNamedUpTo(everything, counted[i], "mkdir") + 1};
    // Another thread that makes as many calls of that name would be held in
    // its place.
    if (mostCallsOfOtherThreads(everything, point.name) >= point.occurrence) {
      failures.push_back("N=" + std::to_string(point.n) + " cannot be aimed at: another thread makes " + point.name +
                         " calls as often");
      continue;
    }
    points.push_back(point);
  }

  struct Run {
    const SweepPoint* point;
    Outcome outcome;
    RunReport report;
  };
  // The runs resumed, then killed, last the fixed pause and more: they go
  // first, and the short ones fill in beside them.
  const std::vector<Outcome> outcomes = transaction.outcomes();
  std::vector<Run> runs;
  for (auto outcome = outcomes.rbegin(); outcome != outcomes.rend(); ++outcome) {
    for (const SweepPoint& point : points) runs.push_back({&point, *outcome, {}});
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < runs.size(); i = next++) {
      Run& run = runs[i];
      const std::string name = "run-" + std::to_string(run.point->n) + "-" + nameOf(run.outcome);
      fs::copy(onDisk / "template", onDisk / name, fs::copy_options::recursive);
      run.report = transaction.runPaused(placeOf(name), *run.point, run.outcome, traces.path() / (name + ".trace"));
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < RUNS_AT_A_TIME; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();

  std::map<std::string, int> notes;
  int resumedThenKilled = 0;
  std::string answeredFirst;
  double slowestBeside = 0;
  for (const Run& run : runs) {
    for (const std::string& note : run.report.notes) ++notes[note];
    if (run.outcome == Outcome::ResumedThenKilled) {
      ++resumedThenKilled;
      if (!run.report.killedRetaking) answeredFirst += " " + std::to_string(run.point->n);
      slowestBeside = std::max(slowestBeside, run.report.besideSeconds);
    }
    if (run.report.problems.empty()) continue;
    std::string failure = "N=" + std::to_string(run.point->n) + " " + nameOf(run.outcome) + ", paused before " +
                          shownCall(run.point->line) + ":";
    for (const std::string& problem : run.report.problems) failure += "\n    " + problem;
    failures.push_back(failure);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "[ figures  ] " << label << ": " << counted.size() << " calls x " << outcomes.size() << " outcomes, "
            << failures.size() << " failing, " << seconds << " s\n";
  if (resumedThenKilled > 0) {
    std::cout << "[ figures  ] resumed, then killed: the session beside was done " << slowestBeside
              << " s after the count at the latest; answered before taking the lock again at N =" << answeredFirst
              << " (" << std::count(answeredFirst.begin(), answeredFirst.end(), ' ') << " of " << resumedThenKilled
              << ")\n";
  }
  for (const auto& [note, times] : notes) std::cout << "[ figures  ] failed " << times << " times: " << note << "\n";
  std::string all;
  for (const std::string& failure : failures) all += failure + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs.size() << " runs of " << transaction.what() << " "
                                << label << " went wrong:\n"
                                << all;
}

bool straceRuns() { return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

struct SweepCase {
  const char* name;
  const Transaction* transaction;
};

const PaperSave PAPER_SAVE;
const AccountsChange ACCOUNTS_CHANGE;
const SweepCase CASES[] = {{"ASave", &PAPER_SAVE}, {"AnAccountsChange", &ACCOUNTS_CHANGE}};

void PrintTo(const SweepCase& sweepCase, std::ostream* out) { *out << sweepCase.name; }

std::string caseName(const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; }

class PauseSweepOnALocalFolder : public ::testing::TestWithParam<SweepCase> {};

TEST_P(PauseSweepOnALocalFolder, NoPauseHidesOrUndoesAnothersWork) {
  if (!straceRuns()) GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  // The session beside is done in under two seconds here.
  sweep(
      *GetParam().transaction,
      [&](const std::string& name) {
        const fs::path folder = dir.path() / name;
        return Place{folder, folder, folder, folder, "", "", "", 8s};
      },
      dir.path(), std::string("on a local folder"));
}

INSTANTIATE_TEST_SUITE_P(Transactions, PauseSweepOnALocalFolder, ::testing::ValuesIn(CASES), caseName);

// The share of tests/support/smb_share.sh: the held session on one PC and
// mount, the others on a second mount, each as a PC of its own.
class PauseSweepOnAnSmbShare : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    if (!straceRuns()) GTEST_SKIP() << "strace cannot trace here";
    const ProgramResult started = share_.start();
    if (started.exitCode == 77) GTEST_SKIP() << started.err;
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
  }

  void TearDown() override {
    const ProgramResult stopped = share_.stop();
    EXPECT_EQ(stopped.exitCode, 0) << stopped.out << stopped.err;
  }

  fs::path mount(int which) const { return share_.mount(which); }
  fs::path served() const { return share_.served(); }

 private:
  TempDir dir_;
  TestShare share_{dir_.path()};
};

TEST_P(PauseSweepOnAnSmbShare, NoPauseHidesOrUndoesAnothersWork) {
  // Held while it has the record open, the session keeps the session beside
  // from removing the record: that one bears the busy record for the
  // transient patience (10 s) twice, in its reread and in its save, before
  // its save fails; the fixed pause outlasts that.
  sweep(
      *GetParam().transaction,
      [&](const std::string& name) {
        return Place{mount(1) / name, mount(2) / name, mount(2) / name, served() / name, "pc1", "pc2", "pc3", 30s};
      },
      served(), std::string("on an SMB share"));
}

INSTANTIATE_TEST_SUITE_P(Transactions, PauseSweepOnAnSmbShare, ::testing::ValuesIn(CASES), caseName);

}  // namespace
}  // namespace qinghe::testing
