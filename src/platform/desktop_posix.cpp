// Opening pages on POSIX desktops. See desktop.h.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/desktop.h"

extern char** environ;

namespace qinghe::platform {

namespace {

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::vector<char> folder(4096);
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return path;
    folder.resize(folder.size() * 2);
  }
  std::string absolute = folder.data();
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  return absolute + path;
}

}  // namespace

Status openInBrowser(const std::string& path) {
  const bool address = path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0;
  const std::string absolute = address ? path : absolutePath(path);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(absolute.c_str()), nullptr};
  // The browser that xdg-open starts may outlive this program: it gets no
  // standard input or output of ours, only standard error for its complaints.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return Status::failure(spawned == ENOENT ? ErrorKind::NotFound : ErrorKind::Other, spawned, "xdg-open");
  }
  // xdg-open usually ends at once, having handed the page on; some set-ups run
  // the browser in its place. Its verdict is awaited for a few seconds, and a
  // browser still running after them is taken as the page shown.
  const timespec pause{0, 20 * 1000 * 1000};
  for (int round = 0; round < 150; ++round) {
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Status();
      return Status::failure(ErrorKind::Other, 0, "xdg-open " + absolute);
    }
    if (ended < 0 && errno != EINTR) return Status();
    ::nanosleep(&pause, nullptr);
  }
  return Status();
}

bool startedFromDesktop() { return false; }

}  // namespace qinghe::platform
