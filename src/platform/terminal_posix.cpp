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

// The mode to restore when a signal ends or stops the program while a scope
// lives, and the mode to put back when it continues. Written only while no
// scope is active, read by the handlers.
termios savedForSignals{};
termios hiddenForSignals{};
int fdForSignals = -1;
volatile sig_atomic_t modeChanged = 0;

extern "C" void restoreModeAndReraise(int signalNumber);
extern "C" void restoreModeAndStop(int signalNumber);
extern "C" void hideAgain(int signalNumber);

struct ModeSignal {
  int number;
  void (*handler)(int);
};

// Signals that end the program, the stop key (Ctrl-Z) and the continue of a
// stopped program (fg, bg).
constexpr ModeSignal MODE_SIGNALS[] = {
    {SIGINT, restoreModeAndReraise}, {SIGTERM, restoreModeAndReraise}, {SIGQUIT, restoreModeAndReraise},
    {SIGHUP, restoreModeAndReraise}, {SIGTSTP, restoreModeAndStop},    {SIGCONT, hideAgain},
};
struct sigaction previousActions[std::size(MODE_SIGNALS)];
bool installed[std::size(MODE_SIGNALS)] = {};

// The terminal's mode may only be changed by the job that has the terminal:
// a job in the background that tries is stopped by SIGTTOU.
bool ownsTerminal() {
  const pid_t foreground = ::tcgetpgrp(fdForSignals);
  return foreground != -1 && foreground == ::getpgrp();
}

void putHiddenModeBack() {
  if (modeChanged != 0 && ownsTerminal()) ::tcsetattr(fdForSignals, TCSANOW, &hiddenForSignals);
}

extern "C" void restoreModeAndReraise(int signalNumber) {
  if (modeChanged != 0) ::tcsetattr(fdForSignals, TCSANOW, &savedForSignals);
  // The signal stays blocked until the handler returns, then ends the process
  // with its default action, exit status and all.
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

extern "C" void restoreModeAndStop(int signalNumber) {
  const int savedErrno = errno;
  // The shell gets the terminal back as the program found it.
  if (modeChanged != 0 && ownsTerminal()) ::tcsetattr(fdForSignals, TCSANOW, &savedForSignals);
  // Stops with the default action right here; once continued the program goes
  // on inside raise(). A job that no shell controls (an orphaned process
  // group) is not stopped at all and goes on at once.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  ::sigaction(signalNumber, &stop, &ours);
  sigset_t signalOnly;
  sigemptyset(&signalOnly);
  sigaddset(&signalOnly, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &signalOnly, nullptr);
  ::raise(signalNumber);
  ::sigprocmask(SIG_BLOCK, &signalOnly, nullptr);
  ::sigaction(signalNumber, &ours, nullptr);
  // Also here, not only on SIGCONT: a job that was not stopped gets no SIGCONT.
  putHiddenModeBack();
  errno = savedErrno;
}

extern "C" void hideAgain(int /*signalNumber*/) {
  const int savedErrno = errno;
  // Continued in the foreground (fg) the entry is hidden again; continued in
  // the background (bg) it waits until it reads, is stopped, and comes back here.
  putHiddenModeBack();
  errno = savedErrno;
}

void installModeHandlers() {
  for (std::size_t i = 0; i < std::size(MODE_SIGNALS); ++i) {
    struct sigaction current {};
    installed[i] = false;
    if (::sigaction(MODE_SIGNALS[i].number, nullptr, &current) != 0) continue;
    // A signal the program was started to ignore (nohup, for one) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = MODE_SIGNALS[i].handler;
    sigemptyset(&handler.sa_mask);
    // Stopping and continuing leave the program's reads to go on as they were.
    if (MODE_SIGNALS[i].handler != restoreModeAndReraise) handler.sa_flags = SA_RESTART;
    installed[i] = ::sigaction(MODE_SIGNALS[i].number, &handler, &previousActions[i]) == 0;
  }
}

void removeModeHandlers() {
  for (std::size_t i = 0; i < std::size(MODE_SIGNALS); ++i) {
    if (installed[i]) ::sigaction(MODE_SIGNALS[i].number, &previousActions[i], nullptr);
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
  hiddenForSignals = wanted;
  fdForSignals = terminal.inputHandle();
  installModeHandlers();
  modeChanged = 1;
  if (::tcsetattr(terminal.inputHandle(), TCSANOW, &wanted) != 0) {
    modeChanged = 0;
    removeModeHandlers();
    return;
  }
  active_ = true;
}

TerminalModeScope::~TerminalModeScope() {
  if (!active_) return;
  // No handler may come between and hide the entry again, or stop the program
  // with the mode half restored; what arrives meanwhile waits for the
  // program's own dispositions.
  sigset_t modeSignals;
  sigset_t before;
  sigemptyset(&modeSignals);
  for (const ModeSignal& handled : MODE_SIGNALS) sigaddset(&modeSignals, handled.number);
  ::sigprocmask(SIG_BLOCK, &modeSignals, &before);
  modeChanged = 0;
  ::tcsetattr(terminal_.inputHandle(), TCSANOW, &savedForSignals);
  removeModeHandlers();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void prepareStandardStreams() {}

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace qinghe::platform
