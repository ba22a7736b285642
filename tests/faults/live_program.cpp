/*
 * Forks a program with its standard streams on two pipes, so that a test can feed it and read it
 * step by step. Output reaches output_ only while waitFor or wait runs, as both pull it in through
 * readSome. Once wait has reaped the child, pid_ is -1 and later signals go nowhere; -1 marks a
 * closed pipe end in the same way.
 */
#include "faults/live_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/child_command.h"

namespace qinghe::testing {

LiveProgram::LiveProgram(const std::string& workdir, const LiveOptions& options) {
  int in[2], out[2];
  // The dup2 copies in the child lack O_CLOEXEC and survive exec, while the original ends close. A
  // child still holding in[1] would never see the end of its own input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // With a prefix {"nice", "-n", "5"}, "nice" is executed and args becomes "-n", "5", binary.
  std::vector<std::string> args(options.prefix.begin() + (options.prefix.empty() ? 0 : 1), options.prefix.end());
  if (!options.prefix.empty()) args.push_back(options.binary);
  const ChildCommand command(options.prefix.empty() ? options.binary : options.prefix.front(), args, options.fakeTime,
                             options.env);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    // An ignored signal stays ignored through exec, so SIGPIPE, which the parent ignores after its
    // first LiveProgram, goes back to its default here.
    if (chdir(workdir.c_str()) != 0) _exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    if (options.inChild) options.inChild();
    execvpe(command.argv()[0], command.argv(), command.envp());
    _exit(127);
  }
  // While the parent held out[1], reading would never meet the end of the output.
  close(in[0]);
  close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  // The test may write more than a pipe holds while the program is busy; a
  // write then waits, so it must never meet a dead reader with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

LiveProgram::~LiveProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  closeInput();
  if (fromChild_ >= 0) close(fromChild_);
}

bool LiveProgram::send(std::string_view text) {
  while (!text.empty() && toChild_ >= 0) {
    const ssize_t put = write(toChild_, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return text.empty();
}

void LiveProgram::sendSignal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

void LiveProgram::closeOutput() { closeIfOpen(fromChild_); }

void LiveProgram::closeInput() {
  if (toChild_ >= 0) close(toChild_);
  toChild_ = -1;
}

bool LiveProgram::readSome(int timeoutMs) {
  if (fromChild_ < 0) return false;
  pollfd fd{fromChild_, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return false;
  char buffer[65536];
  const ssize_t got = read(fromChild_, buffer, sizeof buffer);
  // Zero means that every writer has closed the pipe.
  if (got <= 0) {
    close(fromChild_);
    fromChild_ = -1;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool LiveProgram::waitFor(std::string_view text, int times, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (occurrences(output_, text) < times) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !readSome(static_cast<int>(left))) return occurrences(output_, text) >= times;
  }
  return true;
}

void LiveProgram::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int LiveProgram::wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool ended = false;
  // Keep draining the output so that a program writing a lot cannot block.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ended = waitForChildEnd(pid_, std::max(left, std::chrono::milliseconds(0)), fromChild_);
    if (ended || left.count() <= 0) break;
    readSome(0);
  }
  const int status = reapChild(pid_, !ended);
  // The system may give a reaped pid to another process, so it must not be signalled again.
  pid_ = -1;
  // The pipe can still hold output after the program's end; the zero timeout stops at the first
  // moment nothing is ready.
  while (readSome(0)) {
  }
  return status;
}

}  // namespace qinghe::testing
