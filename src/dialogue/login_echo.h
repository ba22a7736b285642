#pragma once

namespace qinghe {

/// Told when the dialogue starts and ends reading a login, so that a terminal
/// can keep the password off the screen while it is typed. The dialogue holds
/// a null one for pipes and files, where nothing is echoed anyway;
/// TerminalLoginEcho is the one of a terminal.
class LoginEcho {
 public:
  virtual ~LoginEcho() = default;
  /// Called before the login prompt is written: once it returns, whatever the
  /// user types is shown (or hidden) by the program.
  virtual void beginLogin() = 0;
  virtual void endLogin() = 0;
};

}  // namespace qinghe
