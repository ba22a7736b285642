#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qinghe::testing {

/// How to start a program in a pseudo-terminal.
struct PtyOptions {
  std::string binary = QINGHE_BINARY;
  std::vector<std::string> args;
  /// Working directory of the child; required.
  std::string workdir;
  /// Runs the program's test build with its clock fixed at this time (seed
  /// and paper file names), with TZ=UTC (see support/child_command.h).
  std::optional<long long> fakeTime;
  /// Extra environment entries, "NAME=value".
  std::vector<std::string> env;
  unsigned short rows = 24;
  unsigned short columns = 80;
  /// Runs the program as a shell runs a job: in a process group of its own,
  /// in the terminal's foreground, below a stand-in shell that stays in the
  /// session and ends as the program ends. Only so does Ctrl-Z stop it: the
  /// group of the session's leader itself is orphaned, and the system never
  /// stops an orphaned group for Ctrl-Z.
  bool asJob = false;
};

/// How a program in a pseudo-terminal ended.
struct PtyExit {
  /// Exit status, or -1 when the child was ended by a signal.
  int exitCode = -1;
  /// The signal that ended the child, or 0.
  int signal = 0;
  bool timedOut = false;
};

/// A program running in a pseudo-terminal, as a teacher at a keyboard would
/// meet it: the test types bytes, waits for texts on the screen, and reads the
/// terminal's mode (which the program may change). The child gets the slave
/// side as standard input, output and error; its termios starts as the
/// kernel's default (canonical, echo, OPOST and ONLCR on). The destructor
/// kills a child that still runs.
class PtySession {
 public:
  using Timeout = std::chrono::milliseconds;
  static constexpr Timeout DEFAULT_TIMEOUT{20000};

  /// Starts the program; throws std::runtime_error when that fails.
  explicit PtySession(const PtyOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Types `bytes` as the keyboard would (all at once).
  void type(std::string_view bytes);

  /// Waits until `text` appears on the screen after the end of the last text
  /// waited for, and moves past it. False on time-out or when the program has
  /// closed the terminal without showing it.
  bool waitFor(std::string_view text, Timeout timeout = DEFAULT_TIMEOUT);

  /// Waits until the screen ends with `text`, without moving past it: the
  /// program has shown it last and waits. False on time-out or when the
  /// program has closed the terminal with something else last.
  bool waitForScreenEnd(std::string_view text, Timeout timeout = DEFAULT_TIMEOUT);

  /// Waits until the terminal's mode satisfies `condition`; false on time-out.
  bool waitForMode(const std::function<bool(const termios&)>& condition, Timeout timeout = DEFAULT_TIMEOUT);

  /// Reads what arrives until nothing has come for `quiet`.
  void settle(Timeout quiet = Timeout(150));

  /// Everything shown so far, with the terminal's "\r\n" read as "\n".
  std::string screen() const;
  /// Everything shown so far, byte for byte.
  const std::string& rawScreen() const { return raw_; }

  /// The terminal's current mode, as the program sees it.
  termios mode() const;

  void sendSignal(int signalNumber);
  pid_t pid() const { return pid_; }

  /// The process group in the terminal's foreground: with `asJob` the
  /// program's own, whose id is the program's process id.
  pid_t foregroundGroup() const;
  /// Sends `signalNumber` to the whole foreground group, as a shell's fg sends
  /// SIGCONT to a job.
  void signalForegroundGroup(int signalNumber);

  /// Waits until the program has read every byte typed so far; false on time-out.
  bool waitUntilAllRead(Timeout timeout = DEFAULT_TIMEOUT);

  /// Waits for the program to end, reading what it still shows; kills it
  /// after the time-out.
  PtyExit waitForExit(Timeout timeout = DEFAULT_TIMEOUT);

 private:
  // Reads what the terminal has within `timeout`; false once it is closed.
  bool pump(Timeout timeout);

  pid_t pid_ = -1;
  int master_ = -1;
  bool closed_ = false;
  std::optional<PtyExit> exit_;
  std::string raw_;
  std::size_t searchFrom_ = 0;
};

/// True when the process `pid` is stopped (by a job-control signal).
bool isStopped(pid_t pid);

/// True when ECHO and ICANON are both on, as in the terminal's normal mode.
bool isNormalMode(const termios& mode);
/// True when the terminal does not echo what is typed (the program may).
bool isEchoOff(const termios& mode);

}  // namespace qinghe::testing
