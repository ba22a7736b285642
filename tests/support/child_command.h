#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qinghe::testing {

/// The argument and environment vectors for exec'ing the program under test:
/// this process's environment (without QINGHE_FOLDER), then, with `fakeTime`,
/// QINGHE_FAKE_TIME and TZ=UTC for the program's test build, which then runs
/// in place of `binary` (testClockBuildOf), so that seed and paper file names
/// are fixed; then `env`. The vectors point into the object, so it is neither
/// copied nor moved.
class ChildCommand {
 public:
  ChildCommand(const std::string& binary, const std::vector<std::string>& args, std::optional<long long> fakeTime,
               const std::vector<std::string>& env);
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argStrings_;
  std::vector<std::string> envStrings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

/// The test build of the program `binary` (one of QINGHE_BINARY,
/// QINGHE_ACCOUNTS_BINARY, QINGHE_PRINT_BINARY, QINGHE_WEB_BINARY), whose clock and random source
/// follow QINGHE_FAKE_TIME and QINGHE_CLOCK_SKEW (support/test_clock.cpp); a
/// test build (or a copy of one, named "...-test-clock") is itself. Throws
/// std::invalid_argument for any other binary.
std::string testClockBuildOf(const std::string& binary);

/// Waits until the child `pid` of this process ends or `timeout` has passed,
/// without reaping it; true when it has ended (waitpid then returns at once).
/// With `alsoReadable`, returns early as well once that descriptor has
/// something to read, so that a caller can drain the child's output meanwhile.
bool waitForChildEnd(pid_t pid, std::chrono::milliseconds timeout, int alsoReadable = -1);

/// Reaps the child `pid` of this process, killing it first (SIGKILL) when
/// `killFirst`; its wait status.
int reapChild(pid_t pid, bool killFirst);

/// Waits for the child `pid` at most `patience` (waitForChildEnd), killing it
/// after that, and reaps it; its exit status, or -1 when it was killed or
/// ended by a signal.
int finishChild(pid_t pid, std::chrono::milliseconds patience);

/// Closes `fd` when it is open and marks it closed (-1).
void closeIfOpen(int& fd);

/// Appends whatever the pipe `fd` has now to `into`; closes it at end of file.
void drainPipe(int& fd, std::string& into);

}  // namespace qinghe::testing
