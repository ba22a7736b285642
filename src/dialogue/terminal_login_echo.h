#pragma once

#include "dialogue/login_echo.h"
#include "terminal/terminal_input.h"

namespace qinghe {

/// The login echo of a terminal: between the two calls TerminalInput reads
/// the login line by line through its login editor, which shows the user
/// name and hides the password. `input` must outlive this object.
class TerminalLoginEcho final : public LoginEcho {
 public:
  explicit TerminalLoginEcho(TerminalInput& input) : input_(input) {}

  void beginLogin() override { input_.beginLogin(); }
  void endLogin() override { input_.endLogin(); }

 private:
  TerminalInput& input_;
};

}  // namespace qinghe
