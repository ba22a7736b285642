// Process, host and random source on POSIX systems. See process.h.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/process.h"
#include "platform/temporary_files.h"

namespace qinghe::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

long currentProcessId() { return static_cast<long>(::getpid()); }

std::string hostNameFromOs() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool processIsRunning(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  // Signal 0 checks only whether the process could be signalled; EPERM means
  // it exists under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool fillRandomBytesFromOs(void* bytes, std::size_t size) {
  auto* at = static_cast<unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t got = ::getrandom(at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

namespace {

// What the handler removes; filled before the handlers go in, so that the
// handler only reads them. Paths and the line are short (a lock's).
constexpr std::size_t REMOVAL_TEXT_SIZE = 4096;
char removalFile[REMOVAL_TEXT_SIZE];
char removalContent[REMOVAL_TEXT_SIZE];
std::size_t removalContentSize = 0;
char removalFolder[REMOVAL_TEXT_SIZE];
volatile sig_atomic_t removalArmed = 0;
bool removalInUse = false;
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
struct sigaction endingPrevious[std::size(ENDING_SIGNALS)];
bool endingInstalled[std::size(ENDING_SIGNALS)] = {};

// Removes from the folder open as `folderFd` the files that the holder staged
// there to publish them through the lock: ".STEM.HOST.PID.N.tmp". Reads the
// entries with getdents64, a bare system call, rather than readdir, which may
// allocate.
void removeStagedFiles(int folderFd) {
  alignas(struct dirent64) char entries[4096];
  for (;;) {
    const ssize_t got = ::getdents64(folderFd, entries, sizeof entries);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      if (isTemporaryFileName(entry->d_name)) ::unlinkat(folderFd, entry->d_name, 0);
    }
  }
}

// Only async-signal-safe calls: open, read, getdents64, close, unlink,
// unlinkat, rmdir, sigaction, raise.
extern "C" void removeThenEnd(int signalNumber) {
  if (removalArmed != 0) {
    removalArmed = 0;
    char found[REMOVAL_TEXT_SIZE];
    const int fd = ::open(removalFile, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0) {
      const ssize_t got = ::read(fd, found, sizeof found);
      ::close(fd);
      bool same = got >= 0 && static_cast<std::size_t>(got) == removalContentSize;
      for (std::size_t i = 0; same && i < removalContentSize; ++i) same = found[i] == removalContent[i];
      if (same) {
        const int folderFd = ::open(removalFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (folderFd >= 0) {
          removeStagedFiles(folderFd);
          ::close(folderFd);
        }
        ::unlink(removalFile);
        ::rmdir(removalFolder);
      }
    }
  }
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
    if (ENDING_SIGNALS[i] == signalNumber && endingInstalled[i]) ::sigaction(signalNumber, &endingPrevious[i], nullptr);
  }
  // Re-raised once this handler returns, under the action it replaced (the
  // terminal's own restoring handler, or the default end).
  ::raise(signalNumber);
}

bool copyInto(char* into, const std::string& text) {
  if (text.size() >= REMOVAL_TEXT_SIZE) return false;
  std::memcpy(into, text.data(), text.size());
  into[text.size()] = '\0';
  return true;
}

}  // namespace

RemovalOnSignal::RemovalOnSignal(const std::string& file, const std::string& content, const std::string& folder) {
  if (removalInUse || !copyInto(removalFile, file) || !copyInto(removalContent, content) ||
      !copyInto(removalFolder, folder)) {
    return;
  }
  removalContentSize = content.size();
  removalInUse = true;
  active_ = true;
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
    struct sigaction current {};
    endingInstalled[i] = false;
    if (::sigaction(ENDING_SIGNALS[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = removeThenEnd;
    sigemptyset(&handler.sa_mask);
    endingInstalled[i] = ::sigaction(ENDING_SIGNALS[i], &handler, &endingPrevious[i]) == 0;
  }
  removalArmed = 1;
}

RemovalOnSignal::~RemovalOnSignal() {
  if (!active_) return;
  removalArmed = 0;
  for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
    if (endingInstalled[i]) ::sigaction(ENDING_SIGNALS[i], &endingPrevious[i], nullptr);
    endingInstalled[i] = false;
  }
  removalInUse = false;
}

void ignoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace qinghe::platform

namespace qinghe::platform {

bool isAloneInItsConsoleWindow() { return false; }

}  // namespace qinghe::platform
