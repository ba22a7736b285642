/*
 * Starts a program in a forked child with its three standard streams on pipes, then gathers its
 * output, exit status or signal and whether its time ran out. One poll loop feeds the input and
 * drains both outputs side by side, so a full pipe in one direction cannot stall the other. The
 * child is reaped after the loop. A second function wraps the first and checks its result with
 * gtest expectations, so it belongs inside a running test.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/child_command.h"
#include "support/transcript.h"

namespace qinghe::testing {

ProgramResult runProgram(const ProgramOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  // With O_CLOEXEC the exec closes these ends in the child, while the dup2 copies stay open.
  // Otherwise the child would hold a write end of its own input and never see it end.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }

  const ChildCommand command(options.binary, options.args, options.fakeTime, options.env);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(inPipe[0], STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    // Status 126 here and 127 below mean that the program never started.
    if (chdir(options.workdir.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across exec, so the default is put back first; `inChild`
    // runs later and can still change it.
    signal(SIGPIPE, SIG_DFL);
    if (options.inChild) options.inChild();
    execve(command.argv()[0], command.argv(), command.envp());
    _exit(127);
  }
  // While the parent held a write end of an output pipe, reading that pipe would never reach end
  // of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  int toChild = inPipe[1];
  int fromOut = outPipe[0];
  int fromErr = errPipe[0];
  // A blocking write of a long input could wait for the child while the child waits for its output
  // to be read.
  fcntl(toChild, F_SETFL, O_NONBLOCK);

  ProgramResult result;
  std::size_t written = 0;
  if (options.input.empty()) closeIfOpen(toChild);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  // Ignore SIGPIPE here: the child may stop reading before all input is written.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  // Runs until both outputs are closed, not until the child exits: a process that inherited them
  // keeps the loop going up to the deadline.
  while (fromOut >= 0 || fromErr >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    // poll skips negative descriptors, so a closed stream can keep its place in the array.
    pollfd fds[3] = {{fromOut, POLLIN, 0}, {fromErr, POLLIN, 0}, {toChild, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    // Tests for more than POLLIN, because the end of a pipe may be reported as POLLHUP alone.
    if (fds[0].revents != 0) drainPipe(fromOut, result.out);
    if (fds[1].revents != 0) drainPipe(fromErr, result.err);
    if (toChild >= 0 && fds[2].revents != 0) {
      const ssize_t sent = write(toChild, options.input.data() + written, options.input.size() - written);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      // A child that closed its input costs only the unsent rest; its output is still collected. A
      // full pipe or an interruption is tried again in the next round.
      if (sent < 0 && errno != EAGAIN && errno != EINTR) closeIfOpen(toChild);
      if (written == options.input.size()) closeIfOpen(toChild);
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);
  closeIfOpen(toChild);
  closeIfOpen(fromOut);
  closeIfOpen(fromErr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProgramResult runToCleanEnd(const ProgramOptions& options) {
  ProgramResult result = runProgram(options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // A start in a folder without a table says once that it wrote the default one.
  std::string err = result.err;
  // Without a line break, find gives npos, npos + 1 wraps to 0 and nothing is erased, so the
  // unfinished line fails the checks below.
  if (err.starts_with(DEFAULTS_WRITTEN)) err.erase(0, err.find('\n') + 1);
  const int failures = occurrences(result.out, SAVE_FAILURE);
  EXPECT_EQ(occurrences(err, SAVE_FAILURE_REASON), failures) << result.err;
  // Two failed saves need two reasons and two line breaks; a third line of another kind fails
  // here.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), failures) << result.err;
  // Catches stray text without a line break, which the count of lines misses.
  if (failures == 0) {
    EXPECT_EQ(err, "");
  }
  return result;
}

}  // namespace qinghe::testing
