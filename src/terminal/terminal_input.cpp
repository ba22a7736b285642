#include "terminal/terminal_input.h"

namespace qinghe {

TerminalInput::TerminalInput(const platform::Terminal& terminal) : terminal_(terminal) {}

TerminalInput::~TerminalInput() { endLogin(); }

void TerminalInput::beginLogin() {
  if (loginMode_) return;
  // Read before the mode changes: whether the terminal echoed what was typed
  // ahead, and how it ends a line on the screen.
  const bool echoed = terminal_.echoes();
  const bool translatesLineFeed = terminal_.translatesLineFeed();
  loginMode_.emplace(terminal_, platform::TerminalInputMode::HiddenKeys);
  if (!loginMode_->active()) {
    loginMode_.reset();
    return;
  }
  // Keys waiting now were typed while the terminal still echoed them. The
  // dialogue writes the login prompt only after this returns, so a key typed
  // in answer to the prompt always comes later and is echoed by the editor.
  editor_.begin(std::string_view(gptr(), static_cast<std::size_t>(egptr() - gptr())), terminal_.bytesWaiting(),
                translatesLineFeed ? "\n" : "\r\n", echoed);
}

void TerminalInput::endLogin() { loginMode_.reset(); }

TerminalInput::int_type TerminalInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  return loginMode_ ? readLoginLine() : readPlain();
}

TerminalInput::int_type TerminalInput::readPlain() {
  const std::size_t got = terminal_.read(buffer_.data(), buffer_.size());
  if (got == 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(buffer_[0]);
}

TerminalInput::int_type TerminalInput::readLoginLine() {
  for (;;) {
    // One byte at a time, so that what is typed after the login line stays in
    // the terminal and is read with its normal mode again.
    char byte = 0;
    LoginEditStep step;
    if (terminal_.read(&byte, 1) == 0) {
      step = editor_.type(END_OF_INPUT_KEY, nullptr);
    } else {
      std::string echo;
      step = editor_.type(byte, &echo);
      // The screen is only a help to the typist; the typed bytes are kept anyway.
      if (!echo.empty()) (void)terminal_.write(echo);
    }
    if (step == LoginEditStep::EndOfInput) return traits_type::eof();
    if (step == LoginEditStep::LineDone) {
      loginLine_ = editor_.takeLine();
      setg(loginLine_.data(), loginLine_.data(), loginLine_.data() + loginLine_.size());
      return traits_type::to_int_type(loginLine_[0]);
    }
  }
}

}  // namespace qinghe
