// Terminals on POSIX systems. See terminal.h.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "platform/terminal.h"

namespace qinghe::platform {

namespace {

// The mode to restore when a signal ends the program while a scope lives.
// Written only while no scope is active, read by the handler.
termios savedForSignals{};
int fdForSignals = -1;
volatile sig_atomic_t modeChanged = 0;

constexpr int RESTORING_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
struct sigaction previousActions[std::size(RESTORING_SIGNALS)];
bool installed[std::size(RESTORING_SIGNALS)] = {};

extern "C" void restoreModeAndReraise(int signalNumber) {
  if (modeChanged != 0) ::tcsetattr(fdForSignals, TCSANOW, &savedForSignals);
  // The signal stays blocked until the handler returns, then ends the process
  // with its default action, exit status and all.
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

void installRestoringHandlers() {
  for (std::size_t i = 0; i < std::size(RESTORING_SIGNALS); ++i) {
    struct sigaction current {};
    installed[i] = false;
    if (::sigaction(RESTORING_SIGNALS[i], nullptr, &current) != 0) continue;
    // A signal the program was started to ignore (nohup, for one) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = restoreModeAndReraise;
    sigemptyset(&handler.sa_mask);
    installed[i] = ::sigaction(RESTORING_SIGNALS[i], &handler, &previousActions[i]) == 0;
  }
}

void removeRestoringHandlers() {
  for (std::size_t i = 0; i < std::size(RESTORING_SIGNALS); ++i) {
    if (installed[i]) ::sigaction(RESTORING_SIGNALS[i], &previousActions[i], nullptr);
    installed[i] = false;
  }
}

bool currentMode(int fd, termios* mode) { return ::tcgetattr(fd, mode) == 0; }

}  // namespace

Terminal Terminal::standardInput() { return Terminal(STDIN_FILENO, STDIN_FILENO); }

bool Terminal::isTerminal() const { return ::isatty(input_) == 1; }

bool Terminal::echoes() const {
  termios mode{};
  return currentMode(input_, &mode) && (mode.c_lflag & ECHO) != 0;
}

bool Terminal::translatesLineFeed() const {
  termios mode{};
  if (!currentMode(output_, &mode)) return true;
  return (mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0;
}

std::size_t Terminal::bytesWaiting() const {
  int waiting = 0;
  return ::ioctl(input_, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

std::size_t Terminal::read(char* bytes, std::size_t size) const {
  for (;;) {
    const ssize_t got = ::read(input_, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    // A hang-up or a read error ends the input like Ctrl-D.
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

bool Terminal::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t sent = ::write(output_, bytes.data(), bytes.size());
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

TerminalModeScope::TerminalModeScope(const Terminal& terminal, TerminalInputMode mode) : terminal_(terminal) {
  termios before{};
  if (modeChanged != 0 || !currentMode(terminal.inputHandle(), &before)) return;
  termios wanted = before;
  wanted.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  if (mode == TerminalInputMode::HiddenKeys) {
    wanted.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    wanted.c_cc[VMIN] = 1;
    wanted.c_cc[VTIME] = 0;
  }
  // The handlers are in place before the mode changes, so that no signal can
  // come between and leave the terminal without echo.
  savedForSignals = before;
  fdForSignals = terminal.inputHandle();
  installRestoringHandlers();
  modeChanged = 1;
  if (::tcsetattr(terminal.inputHandle(), TCSANOW, &wanted) != 0) {
    modeChanged = 0;
    removeRestoringHandlers();
    return;
  }
  active_ = true;
}

TerminalModeScope::~TerminalModeScope() {
  if (!active_) return;
  ::tcsetattr(terminal_.inputHandle(), TCSANOW, &savedForSignals);
  modeChanged = 0;
  removeRestoringHandlers();
}

void prepareStandardStreams() {}

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace qinghe::platform
