#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/child_command.h"

namespace qinghe::testing {

namespace {

using Clock = std::chrono::steady_clock;

PtySession::Timeout leftUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<PtySession::Timeout>(deadline - Clock::now());
  return left.count() > 0 ? left : PtySession::Timeout(0);
}

PtyExit exitFromStatus(int status) {
  PtyExit exit;
  if (WIFEXITED(status)) exit.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

// In the child that forkpty made, the session's leader: starts the program in
// a foreground process group of its own and ends as it ends, as a shell does
// for a job. Does not return.
[[noreturn]] void runAsJob(const ChildCommand& command) {
  const pid_t job = fork();
  if (job < 0) _exit(126);
  if (job == 0) {
    setpgid(0, 0);
    // Taking the terminal from the leader's group, which holds it now.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    execve(command.argv()[0], command.argv(), command.envp());
    _exit(127);
  }
  int status = 0;
  while (waitpid(job, &status, 0) < 0) {
    if (errno != EINTR) _exit(126);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

}  // namespace

bool isStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name in parentheses, which may hold blanks.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

bool isNormalMode(const termios& mode) { return (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ICANON) != 0; }

bool isEchoOff(const termios& mode) { return (mode.c_lflag & ECHO) == 0; }

PtySession::PtySession(const PtyOptions& options) {
  const ChildCommand command(options.binary, options.args, options.fakeTime, options.env);

  winsize size{};
  size.ws_row = options.rows;
  size.ws_col = options.columns;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (chdir(options.workdir.c_str()) != 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    if (options.asJob) runAsJob(command);
    execve(command.argv()[0], command.argv(), command.envp());
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession() {
  if (!exit_) {
    // A job below a stand-in shell is no child of this process: it goes first.
    const pid_t group = foregroundGroup();
    if (group > 0 && group != getpgrp()) kill(-group, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
}

bool PtySession::pump(Timeout timeout) {
  if (closed_) return false;
  pollfd poller{master_, POLLIN, 0};
  const int ready = poll(&poller, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return true;
  for (;;) {
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      raw_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    // EIO (or end of file): every slave descriptor is closed.
    closed_ = true;
    return false;
  }
}

void PtySession::type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = write(master_, bytes.data(), bytes.size());
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The program is not reading: keep its output moving so it cannot block.
      if (!pump(Timeout(10)) && closed_) return;
    } else {
      throw std::runtime_error("writing to the terminal failed");
    }
  }
}

bool PtySession::waitFor(std::string_view text, Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto findText = [&] {
    const std::size_t found = screen().find(text, searchFrom_);
    if (found == std::string::npos) return false;
    searchFrom_ = found + text.size();
    return true;
  };
  for (;;) {
    if (findText()) return true;
    const Timeout left = leftUntil(deadline);
    if (left.count() == 0) return false;
    // The last read before the program closed the terminal may have brought
    // the text: it is looked for once more.
    if (!pump(left)) return findText();
  }
}

bool PtySession::waitForScreenEnd(std::string_view text, Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto endsWithText = [&] {
    const std::string shown = screen();
    return shown.size() >= text.size() && shown.compare(shown.size() - text.size(), text.size(), text) == 0;
  };
  for (;;) {
    if (endsWithText()) return true;
    const Timeout left = leftUntil(deadline);
    if (left.count() == 0) return false;
    if (!pump(left)) return endsWithText();
  }
}

bool PtySession::waitForMode(const std::function<bool(const termios&)>& condition, Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition(mode())) return true;
    // Once every slave descriptor is closed, nobody can change the mode any more.
    if (closed_ || leftUntil(deadline).count() == 0) return false;
    // A change of mode makes no event on the master; what the program writes
    // with it does, and the slices bound the wait for one that writes nothing.
    pump(std::min(leftUntil(deadline), Timeout(5)));
  }
}

void PtySession::settle(Timeout quiet) {
  for (;;) {
    const std::size_t before = raw_.size();
    if (!pump(quiet) || raw_.size() == before) return;
  }
}

std::string PtySession::screen() const {
  std::string shown;
  shown.reserve(raw_.size());
  for (std::size_t i = 0; i < raw_.size(); ++i) {
    if (raw_[i] == '\r' && i + 1 < raw_.size() && raw_[i + 1] == '\n') continue;
    shown += raw_[i];
  }
  return shown;
}

termios PtySession::mode() const {
  termios current{};
  if (tcgetattr(master_, &current) != 0) throw std::runtime_error("tcgetattr on the terminal failed");
  return current;
}

void PtySession::sendSignal(int signalNumber) { kill(pid_, signalNumber); }

pid_t PtySession::foregroundGroup() const { return tcgetpgrp(master_); }

void PtySession::signalForegroundGroup(int signalNumber) {
  const pid_t group = foregroundGroup();
  if (group > 0) kill(-group, signalNumber);
}

bool PtySession::waitUntilAllRead(Timeout timeout) {
  // The bytes not read yet wait in the terminal's input queue, which only the
  // slave side tells; it is opened just for the look, so that the program's
  // closing of the terminal still shows as its end.
  const int slave = open(ptsname(master_), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return false;
  const auto deadline = Clock::now() + timeout;
  bool allRead = false;
  for (;;) {
    int waiting = 0;
    if (ioctl(slave, FIONREAD, &waiting) == 0 && waiting == 0) {
      allRead = true;
      break;
    }
    if (leftUntil(deadline).count() == 0) break;
    pump(Timeout(5));
  }
  close(slave);
  return allRead;
}

PtyExit PtySession::waitForExit(Timeout timeout) {
  if (exit_) return *exit_;
  const auto deadline = Clock::now() + timeout;
  bool ended = false;
  // Keep the screen moving while waiting, so that a program writing a lot cannot block.
  while (!(ended = waitForChildEnd(pid_, leftUntil(deadline), closed_ ? -1 : master_)) &&
         leftUntil(deadline).count() > 0) {
    pump(Timeout(0));
  }
  const int status = reapChild(pid_, !ended);
  // Whatever the program wrote last is still in the terminal.
  settle(Timeout(0));
  exit_ = exitFromStatus(status);
  exit_->timedOut = !ended;
  return *exit_;
}

}  // namespace qinghe::testing
