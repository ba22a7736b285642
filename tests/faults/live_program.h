#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// occurrences() comes with the transcript pieces.
#include "support/transcript.h"

namespace qinghe::testing {

/// The real program running in a folder with its standard input fed by the
/// test while it runs, so that a test can act between two lines of the dialogue
/// (remove a folder, kill the program) and read what was written so far.
/// Standard output and error come through one pipe. The child is killed when
/// the object goes, if it still runs.
/// How a LiveProgram starts: the fake clock of run_program.h, extra
/// environment entries, words put before the program (a command that execs it,
/// so that the pid stays the program's), and a step in the
/// child before exec.
struct LiveOptions {
  std::string binary = QINGHE_BINARY;
  std::optional<long long> fakeTime;
  std::vector<std::string> env;
  std::vector<std::string> prefix;
  std::function<void()> inChild;
};

class LiveProgram {
 public:
  explicit LiveProgram(const std::string& workdir, const LiveOptions& options = {});
  ~LiveProgram();
  LiveProgram(const LiveProgram&) = delete;
  LiveProgram& operator=(const LiveProgram&) = delete;

  /// Writes `text` to the program's standard input; false once the pipe is shut.
  bool send(std::string_view text);
  void closeInput();
  /// Reads output until `text` has appeared `times` times in all output so far;
  /// false when that did not happen within `timeoutMs` or the output ended.
  bool waitFor(std::string_view text, int times, int timeoutMs);
  /// Sends SIGKILL at once.
  void kill();
  /// Sends `signal` (SIGSTOP, SIGCONT, ...).
  void sendSignal(int signal);
  /// Stops reading the program's output: its next write meets a closed pipe.
  void closeOutput();
  /// Waits for the program to end (killing it after `timeoutMs`); returns the
  /// raw wait status.
  int wait(int timeoutMs);
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  bool readSome(int timeoutMs);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string output_;
};

}  // namespace qinghe::testing
