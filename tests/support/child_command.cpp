/*
 * Prepares what exec needs to start a program under test, then waits for, reaps and reads the
 * child. The ChildCommand constructor does all the building, so a caller can run it before forking
 * and leave the child only finished pointers to pass on. waitForChildEnd leaves the child
 * unreaped, so its pid stays valid until reapChild collects the status; finishChild runs the two
 * in that order.
 */
#include "support/child_command.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace qinghe::testing {

ChildCommand::ChildCommand(const std::string& binary, const std::vector<std::string>& args,
                           std::optional<long long> fakeTime, const std::vector<std::string>& env) {
  argStrings_.push_back(fakeTime ? testClockBuildOf(binary) : binary);
  argStrings_.insert(argStrings_.end(), args.begin(), args.end());
  // A data folder set in the caller's environment would take the program away
  // from the test's folder; a test that wants one passes it in `env`.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("QINGHE_FOLDER=")) envStrings_.emplace_back(*entry);
  }
  if (fakeTime) {
    envStrings_.push_back("QINGHE_FAKE_TIME=" + std::to_string(*fakeTime));
    envStrings_.push_back("TZ=UTC");
  }
  envStrings_.insert(envStrings_.end(), env.begin(), env.end());
  // Pointers are taken only now that both string lists are complete: a later push_back could move
  // the strings and leave these dangling.
  for (std::string& arg : argStrings_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);
  for (std::string& entry : envStrings_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

std::string testClockBuildOf(const std::string& binary) {
  if (binary == QINGHE_BINARY) return QINGHE_TEST_CLOCK_BINARY;
  if (binary == QINGHE_ACCOUNTS_BINARY) return QINGHE_ACCOUNTS_TEST_CLOCK_BINARY;
  if (binary == QINGHE_PRINT_BINARY) return QINGHE_PRINT_TEST_CLOCK_BINARY;
  if (binary == QINGHE_WEB_BINARY) return QINGHE_WEB_TEST_CLOCK_BINARY;
  // A copy of a test build (for another user to run) keeps its name.
  if (binary.ends_with("-test-clock")) return binary;
  throw std::invalid_argument("no test build with a fixed clock of " + binary);
}

bool waitForChildEnd(pid_t pid, std::chrono::milliseconds timeout, int alsoReadable) {
  // A process descriptor becomes readable when the process ends.
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) throw std::runtime_error("pidfd_open failed");
  pollfd fds[2] = {{process, POLLIN, 0}, {alsoReadable, POLLIN, 0}};
  int ready = 0;
  do {
    ready = poll(fds, alsoReadable >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  close(process);
  // A positive count may come from alsoReadable alone, so the process's own entry decides.
  return ready > 0 && fds[0].revents != 0;
}

int reapChild(pid_t pid, bool killFirst) {
  if (killFirst) kill(pid, SIGKILL);
  int status = 0;
  // A signal handler can interrupt the wait; giving up then would leave status at 0, which reads
  // as a clean exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int finishChild(pid_t pid, std::chrono::milliseconds patience) {
  const bool ended = waitForChildEnd(pid, patience);
  const int status = reapChild(pid, !ended);
  // A child that exits by itself just after the patience ran out still gives -1.
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void closeIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void drainPipe(int& fd, std::string& into) {
  char buffer[65536];
  // One read per call, so 100000 waiting bytes take at least two calls.
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    // An interrupted or empty non-blocking read leaves the pipe open for another call; other
    // errors close it like end of file.
    into.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    closeIfOpen(fd);
  }
}

}  // namespace qinghe::testing
