#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <streambuf>
#include <string>

#include "platform/terminal.h"
#include "terminal/login_line_editor.h"

namespace qinghe {

/// Standard input of the dialogue when it is a terminal. Work lines are read
/// as the terminal gives them (line editing and echo of its own); between
/// beginLogin() and endLogin() the terminal reads single keys without echo and
/// LoginLineEditor decides what is shown, writing the echo to the terminal.
/// Whoever reads the login calls the two around it.
/// Delivered bytes are those typed after line editing, so the dialogue reads
/// them exactly as it would read a pipe. The terminal's mode is restored at
/// endLogin(), on destruction, and when a signal ends or stops the program; it
/// is put back when the program continues (see platform::TerminalModeScope).
class TerminalInput : public std::streambuf {
 public:
  /// `terminal`'s handles must stay open while the object lives; when it is no
  /// terminal the login is read as plain input.
  explicit TerminalInput(const platform::Terminal& terminal);
  ~TerminalInput() override;
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  void beginLogin();
  void endLogin();

 protected:
  int_type underflow() override;

 private:
  int_type readPlain();
  int_type readLoginLine();

  platform::Terminal terminal_;
  std::optional<platform::TerminalModeScope> loginMode_;
  LoginLineEditor editor_;
  std::array<char, 4096> buffer_{};
  std::string loginLine_;
};

}  // namespace qinghe
