#include "dialogue/terminal_input.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qinghe {

namespace {

constexpr char CTRL_D = 0x04;
constexpr char BACKSPACE = 0x08;
constexpr char CTRL_U = 0x15;
constexpr char DEL = 0x7f;
constexpr std::string_view ERASE_COLUMN = "\b \b";

// The separators of the login words: the dialogue reads them as the stream
// reads words.
bool isSeparator(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the UTF-8 sequence a lead byte opens, or 0 when it opens none.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::size_t codePointWidth(char32_t point) {
  if (point == '\t') return 1;
  if (point < 0x20 || (point >= 0x7F && point < 0xA0)) return 0;
  if (point >= 0x0300 && point <= 0x036F) return 0;  // combining marks
  if (point >= 0x200B && point <= 0x200F) return 0;  // zero-width spaces and marks
  const bool wide = (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0x303E) ||
                    (point >= 0x3041 && point <= 0x33FF) || (point >= 0x3400 && point <= 0x4DBF) ||
                    (point >= 0x4E00 && point <= 0x9FFF) || (point >= 0xA000 && point <= 0xA4CF) ||
                    (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
                    (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
                    (point >= 0xFFE0 && point <= 0xFFE6) || (point >= 0x1F300 && point <= 0x1F64F) ||
                    (point >= 0x1F900 && point <= 0x1F9FF) || (point >= 0x20000 && point <= 0x3FFFD);
  return wide ? 2 : 1;
}

// Where the last character of a non-empty text starts: its lead byte when the
// text ends in a sequence that lead opens (complete or not yet), else the
// last byte alone.
std::size_t startOfLastCharacter(const std::string& text) {
  const std::size_t last = text.size() - 1;
  std::size_t start = last;
  while (start > 0 && last - start < 3 && isContinuation(static_cast<unsigned char>(text[start]))) --start;
  const std::size_t length = sequenceLength(static_cast<unsigned char>(text[start]));
  if (length > 1 && length > last - start) return start;
  return last;
}

// The part of a typed line that is shown: blanks before the user name and the
// name itself, as far as they lie on this line.
std::size_t shownPrefix(std::string_view line, bool nameBegun) {
  std::size_t at = 0;
  if (!nameBegun) {
    while (at < line.size() && isSeparator(line[at])) ++at;
  }
  while (at < line.size() && !isSeparator(line[at])) ++at;
  return at;
}

// The signal handlers restore this mode while `modeChanged` is set.
termios savedForSignals{};
int fdForSignals = -1;
volatile std::sig_atomic_t modeChanged = 0;

constexpr int RESTORING_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
struct sigaction previousActions[std::size(RESTORING_SIGNALS)];
bool installed[std::size(RESTORING_SIGNALS)] = {};

extern "C" void restoreModeAndReraise(int signalNumber) {
  if (modeChanged != 0) tcsetattr(fdForSignals, TCSANOW, &savedForSignals);
  // The signal stays blocked until the handler returns, then ends the process
  // with its default action, exit status and all.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequenceLength(lead);
    if (length == 0) {
      width += 1;  // shown as a replacement character
      ++at;
      continue;
    }
    if (at + length > text.size()) break;  // a character not finished yet shows nothing
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = valid && isContinuation(next);
      point = (point << 6) | (next & 0x3F);
    }
    if (!valid) {
      width += 1;
      ++at;
      continue;
    }
    width += codePointWidth(point);
    at += length;
  }
  return width;
}

void LoginLineEditor::begin(std::string_view pending, std::string lineBreak, bool echo) {
  nameState_ = NameState::Before;
  line_.clear();
  finished_.clear();
  lineBreak_ = std::move(lineBreak);
  echo_ = echo;
  advance(pending);
}

void LoginLineEditor::advance(std::string_view delivered) {
  for (char byte : delivered) {
    if (isSeparator(byte)) {
      if (nameState_ == NameState::Inside) nameState_ = NameState::After;
    } else if (nameState_ == NameState::Before) {
      nameState_ = NameState::Inside;
    }
  }
}

std::size_t LoginLineEditor::visibleLength() const {
  if (nameState_ == NameState::After) return 0;
  return shownPrefix(line_, nameState_ == NameState::Inside);
}

void LoginLineEditor::finishLine() {
  // What the dialogue reads next decides what the following line shows.
  advance(line_);
  finished_ = std::move(line_);
  line_.clear();
}

LoginEditStep LoginLineEditor::type(char byte, std::string* echo) {
  std::string shown;
  LoginEditStep step = LoginEditStep::Editing;
  if (byte == '\n' || byte == '\r') {
    line_ += '\n';
    shown = lineBreak_;
    finishLine();
    step = LoginEditStep::LineDone;
  } else if (byte == CTRL_D) {
    if (line_.empty()) return LoginEditStep::EndOfInput;
    finishLine();
    step = LoginEditStep::LineDone;
  } else if (byte == BACKSPACE || byte == DEL) {
    if (line_.empty()) return step;
    const bool onScreen = line_.size() <= visibleLength();
    const std::size_t start = startOfLastCharacter(line_);
    const std::size_t columns = displayWidth(std::string_view(line_).substr(start));
    line_.erase(start);
    if (onScreen) {
      for (std::size_t i = 0; i < columns; ++i) shown += ERASE_COLUMN;
    }
  } else if (byte == CTRL_U) {
    const std::size_t columns = displayWidth(std::string_view(line_).substr(0, visibleLength()));
    line_.clear();
    for (std::size_t i = 0; i < columns; ++i) shown += ERASE_COLUMN;
  } else {
    const std::size_t before = line_.size();
    line_ += byte;
    if (visibleLength() > before) {
      // A tab takes one column, so that erasing it stays exact; other
      // control bytes are kept but not shown.
      if (byte == '\t') {
        shown.push_back(' ');
      } else if (static_cast<unsigned char>(byte) >= 0x20) {
        shown.push_back(byte);
      }
    }
  }
  if (echo != nullptr && echo_) *echo += shown;
  return step;
}

std::string LoginLineEditor::takeLine() {
  std::string line = std::move(finished_);
  finished_.clear();
  return line;
}

TerminalInput::TerminalInput(int fd) : fd_(fd) {
  fdForSignals = fd;
  for (std::size_t i = 0; i < std::size(RESTORING_SIGNALS); ++i) {
    struct sigaction current {};
    if (sigaction(RESTORING_SIGNALS[i], nullptr, &current) != 0) continue;
    // A signal the program was started to ignore stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = restoreModeAndReraise;
    sigemptyset(&handler.sa_mask);
    installed[i] = sigaction(RESTORING_SIGNALS[i], &handler, &previousActions[i]) == 0;
  }
}

TerminalInput::~TerminalInput() {
  endLogin();
  for (std::size_t i = 0; i < std::size(RESTORING_SIGNALS); ++i) {
    if (installed[i]) sigaction(RESTORING_SIGNALS[i], &previousActions[i], nullptr);
    installed[i] = false;
  }
}

void TerminalInput::beginLogin() {
  if (loginMode_ || tcgetattr(fd_, &savedMode_) != 0) return;
  termios loginMode = savedMode_;
  loginMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  loginMode.c_cc[VMIN] = 1;
  loginMode.c_cc[VTIME] = 0;
  modeChanged = 0;
  savedForSignals = savedMode_;
  modeChanged = 1;
  if (tcsetattr(fd_, TCSANOW, &loginMode) != 0) {
    modeChanged = 0;
    return;
  }
  int waiting = 0;
  shownAhead_ = ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
  const bool translatesLineFeed = (savedMode_.c_oflag & OPOST) != 0 && (savedMode_.c_oflag & ONLCR) != 0;
  editor_.begin(std::string_view(gptr(), static_cast<std::size_t>(egptr() - gptr())),
                translatesLineFeed ? "\n" : "\r\n", (savedMode_.c_lflag & ECHO) != 0);
  loginMode_ = true;
}

void TerminalInput::endLogin() {
  if (!loginMode_) return;
  loginMode_ = false;
  tcsetattr(fd_, TCSANOW, &savedMode_);
  modeChanged = 0;
}

TerminalInput::int_type TerminalInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  return loginMode_ ? readLoginLine() : readPlain();
}

TerminalInput::int_type TerminalInput::readPlain() {
  ssize_t got;
  do {
    got = read(fd_, buffer_.data(), buffer_.size());
  } while (got < 0 && errno == EINTR);
  // A hang-up or a read error ends the input like Ctrl-D.
  if (got <= 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(buffer_[0]);
}

TerminalInput::int_type TerminalInput::readLoginLine() {
  for (;;) {
    // One byte at a time, so that what is typed after the login line stays in
    // the terminal and is read with its normal mode again.
    char byte = 0;
    const ssize_t got = read(fd_, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    LoginEditStep step;
    if (got <= 0) {
      step = editor_.type(CTRL_D, nullptr);
    } else if (shownAhead_ > 0) {
      --shownAhead_;
      step = editor_.type(byte, nullptr);
    } else {
      std::string echo;
      step = editor_.type(byte, &echo);
      writeEcho(echo);
    }
    if (step == LoginEditStep::EndOfInput) return traits_type::eof();
    if (step == LoginEditStep::LineDone) {
      loginLine_ = editor_.takeLine();
      setg(loginLine_.data(), loginLine_.data(), loginLine_.data() + loginLine_.size());
      return traits_type::to_int_type(loginLine_[0]);
    }
  }
}

void TerminalInput::writeEcho(const std::string& echo) {
  std::size_t written = 0;
  while (written < echo.size()) {
    const ssize_t sent = write(fd_, echo.data() + written, echo.size() - written);
    if (sent < 0 && errno == EINTR) continue;
    // The screen is only a help to the typist; the typed bytes are kept anyway.
    if (sent <= 0) return;
    written += static_cast<std::size_t>(sent);
  }
}

}  // namespace qinghe
