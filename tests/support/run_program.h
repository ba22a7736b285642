#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qinghe::testing {

/// How to start the real program for an end-to-end test.
struct ProgramOptions {
  std::string binary = QINGHE_BINARY;
  std::vector<std::string> args;
  /// Working directory of the child; required.
  std::string workdir;
  /// Bytes written to the child's standard input, which is then closed.
  std::string input;
  /// Runs the program's test build with its clock fixed at this time (seed
  /// and paper file names), with TZ=UTC (see support/child_command.h).
  std::optional<long long> fakeTime;
  /// Extra environment entries, "NAME=value".
  std::vector<std::string> env;
  /// Run in the child between fork and exec (resource limits, signals).
  std::function<void()> inChild;
  int timeoutSeconds = 60;
};

struct ProgramResult {
  std::string out;
  std::string err;
  /// Exit status, or -1 when the child was ended by a signal.
  int exitCode = -1;
  /// The signal that ended the child, or 0.
  int signal = 0;
  bool timedOut = false;
};

/// The program (QINGHE_BINARY) in `workdir`, fed `input`; the rest as default.
inline ProgramOptions programIn(const std::string& workdir, std::string input) {
  ProgramOptions options;
  options.workdir = workdir;
  options.input = std::move(input);
  return options;
}

/// What a session types to ask for `papers` papers of `questions` questions
/// each: the count, one a line.
inline std::string paperCounts(int papers, int questions) {
  std::string counts;
  for (int i = 0; i < papers; ++i) counts += std::to_string(questions) + "\n";
  return counts;
}

/// Runs the program with piped standard input, output and error, and waits for
/// it (killing it after the time-out).
ProgramResult runProgram(const ProgramOptions& options);

/// runProgram, expecting the run to end cleanly: within its time, with exit
/// status 0, and with nothing on standard error but one reason line for each
/// save that failed (after the line that says the default table was written,
/// where it was).
ProgramResult runToCleanEnd(const ProgramOptions& options);

}  // namespace qinghe::testing
