/*
 * Forks all children behind one gate pipe, releases them together, and serves their pipes from a
 * single poll loop, so that no child has to wait for another's output to be read. A last loop
 * reaps them. The same index stands for a program, its command, its child and its result
 * throughout, which keeps the results in the caller's order.
 */
#include "support/parallel_programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "support/child_command.h"

namespace qinghe::testing {

namespace {

using Clock = std::chrono::steady_clock;

// One child while it runs: the parent's ends of its three pipes.
struct Running {
  pid_t pid = -1;
  int toChild = -1;
  int fromOut = -1;
  int fromErr = -1;
  // Bytes of the input sent so far; the next write continues from here.
  std::size_t written = 0;
  Clock::time_point deadline;
};

void makePipe(int fds[2]) {
  // Close-on-exec matters because later children inherit the parent's ends of earlier pipes. If
  // they kept them after execve, an earlier child would not see the end of its input while they
  // ran.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

std::vector<ProgramResult> runProgramsTogether(const std::vector<ProgramOptions>& programs) {
  std::vector<std::unique_ptr<ChildCommand>> commands;
  for (const ProgramOptions& options : programs) {
    // Built before any fork, so the child only has to use the finished vectors. The pointer is
    // needed because a ChildCommand can be neither copied nor moved into the vector.
    commands.push_back(std::make_unique<ChildCommand>(options.binary, options.args, options.fakeTime, options.env));
  }
  // Every child waits for the end of file on this pipe, which comes when the
  // parent closes its end after the last fork.
  int gate[2];
  makePipe(gate);

  std::vector<Running> children(programs.size());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    int inPipe[2], outPipe[2], errPipe[2];
    makePipe(inPipe);
    makePipe(outPipe);
    makePipe(errPipe);
    const pid_t pid = fork();
    if (pid < 0) {
      // The children already forked are still at the gate; they are killed so that none starts its
      // program after the exception.
      for (std::size_t j = 0; j < i; ++j) kill(children[j].pid, SIGKILL);
      throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
      // The child must drop its own copy of the writing end, or it would wait for itself forever.
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      dup2(inPipe[0], STDIN_FILENO);
      dup2(outPipe[1], STDOUT_FILENO);
      dup2(errPipe[1], STDERR_FILENO);
      if (chdir(programs[i].workdir.c_str()) != 0) _exit(126);
      signal(SIGPIPE, SIG_DFL);
      // Runs with the standard streams and working folder already in place, just before the
      // program replaces this process.
      if (programs[i].inChild) programs[i].inChild();
      execve(commands[i]->argv()[0], commands[i]->argv(), commands[i]->envp());
      _exit(127);
    }
    close(inPipe[0]);
    // While the parent held a writing end, it would never see the end of that output.
    close(outPipe[1]);
    close(errPipe[1]);
    children[i].pid = pid;
    children[i].toChild = inPipe[1];
    children[i].fromOut = outPipe[0];
    children[i].fromErr = errPipe[0];
    // A blocking write of a long input could stall this loop while the child itself waits for its
    // output to be read.
    fcntl(children[i].toChild, F_SETFL, O_NONBLOCK);
    if (programs[i].input.empty()) closeIfOpen(children[i].toChild);
  }
  close(gate[1]);
  close(gate[0]);
  // Time-outs count from the opening of the gate, so time spent forking the others is not charged
  // to a child.
  const Clock::time_point started = Clock::now();
  for (std::size_t i = 0; i < programs.size(); ++i) {
    children[i].deadline = started + std::chrono::seconds(programs[i].timeoutSeconds);
  }

  std::vector<ProgramResult> results(programs.size());
  // A child may stop reading before all its input is written.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;
    Clock::time_point nearest = Clock::time_point::max();
    for (std::size_t i = 0; i < children.size(); ++i) {
      Running& child = children[i];
      // A child is finished for this loop once both its outputs are closed, even if some input is
      // unsent.
      if (child.fromOut < 0 && child.fromErr < 0) continue;
      if (Clock::now() >= child.deadline) {
        results[i].timedOut = true;
        kill(child.pid, SIGKILL);
        closeIfOpen(child.toChild);
        closeIfOpen(child.fromOut);
        closeIfOpen(child.fromErr);
        continue;
      }
      if (child.deadline < nearest) nearest = child.deadline;
      for (const auto& [fd, events] :
           {std::pair{child.fromOut, POLLIN}, std::pair{child.fromErr, POLLIN}, std::pair{child.toChild, POLLOUT}}) {
        // A closed descriptor stays in the set as -1, which poll passes over.
        fds.push_back(pollfd{fd, static_cast<short>(events), 0});
        // Each child adds exactly three entries, in the order output, error, input; the loop after
        // poll steps by three and relies on this.
        owner.push_back(i);
      }
    }
    if (fds.empty()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count();
    // The cast to milliseconds rounds down, so one is added to avoid waking just before the
    // deadline: 0.4 ms left becomes 0 and waits 1, 20.7 becomes 20 and waits 21.
    if (poll(fds.data(), fds.size(), static_cast<int>(left > 0 ? left + 1 : 1)) < 0 && errno != EINTR) break;
    for (std::size_t k = 0; k < fds.size(); k += 3) {
      Running& child = children[owner[k]];
      ProgramResult& result = results[owner[k]];
      // Any event counts, not just POLLIN: a hang-up without data must also lead to the read that
      // finds the end of file and closes the pipe.
      if (fds[k].revents != 0) drainPipe(child.fromOut, result.out);
      if (fds[k + 1].revents != 0) drainPipe(child.fromErr, result.err);
      if (child.toChild >= 0 && fds[k + 2].revents != 0) {
        const std::string& input = programs[owner[k]].input;
        const ssize_t sent = write(child.toChild, input.data() + child.written, input.size() - child.written);
        if (sent > 0) child.written += static_cast<std::size_t>(sent);
        // Closing after the last byte gives the child its end of input. A full pipe or an
        // interruption is retried in a later round; other errors, such as a reader that is gone,
        // end the writing.
        if ((sent < 0 && errno != EAGAIN && errno != EINTR) || child.written == input.size())
          closeIfOpen(child.toChild);
      }
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);

  for (std::size_t i = 0; i < children.size(); ++i) {
    // Input left open here could keep a child waiting for more, and the waitpid below with it.
    closeIfOpen(children[i].toChild);
    int status = 0;
    while (waitpid(children[i].pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) results[i].exitCode = WEXITSTATUS(status);
    // A child killed at its deadline has both timedOut and this signal set.
    if (WIFSIGNALED(status)) results[i].signal = WTERMSIG(status);
  }
  return results;
}

std::vector<ProgramOptions> sessionsInEach(const std::vector<std::string>& folders, int each,
                                           const ProgramOptions& like,
                                           const std::function<void(ProgramOptions&, std::size_t)>& adjust) {
  std::vector<ProgramOptions> sessions;
  for (std::size_t folder = 0; folder < folders.size(); ++folder) {
    for (int i = 0; i < each; ++i) {
      ProgramOptions session = like;
      session.workdir = folders[folder];
      // Called after the folder is set, so it may change that as well. With two folders and each =
      // 2, it receives the indexes 0, 0, 1, 1.
      if (adjust) adjust(session, folder);
      sessions.push_back(session);
    }
  }
  return sessions;
}

}  // namespace qinghe::testing
