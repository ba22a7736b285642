#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

#include "dialogue/math_paper_generator.h"

namespace qinghe {

/// What one typed byte did to the login line.
enum class LoginEditStep {
  Editing,     // the line goes on
  LineDone,    // a line is ready for takeLine()
  EndOfInput,  // Ctrl-D on an empty line
};

/// Line editing of a login typed with the terminal's own echo off. Shows the
/// user name as it is typed and nothing from the first blank after it until
/// the line ends; a password on a line of its own is hidden as a whole. Pure:
/// bytes in, echo bytes and finished lines out; TerminalInput does the I/O.
class LoginLineEditor {
 public:
  /// Starts a login. `pending` are bytes delivered earlier and not yet read by
  /// the dialogue (a user name among them means the next line is the
  /// password). `lineBreak` is echoed for Enter; with `echo` false nothing at
  /// all is shown, as the terminal had its echo off.
  void begin(std::string_view pending, std::string lineBreak, bool echo);

  /// Takes one typed byte and appends to *echo what the screen should show
  /// for it; a null `echo` takes a byte the screen shows already. Enter (line
  /// feed or carriage return) ends the line with a line feed; BS and DEL erase
  /// the last UTF-8 character, Ctrl-U the whole line typed so far; Ctrl-D ends
  /// the input on an empty line and hands over the line as it stands otherwise.
  LoginEditStep type(char byte, std::string* echo);

  /// The line finished by the last LineDone, then empty.
  std::string takeLine();

 private:
  // Where the user name stands in what was typed since begin().
  enum class NameState { Before, Inside, After };

  void advance(std::string_view delivered);
  std::size_t visibleLength() const;
  void finishLine();

  NameState nameState_ = NameState::Before;
  std::string line_;
  std::string finished_;
  std::string lineBreak_ = "\n";
  bool echo_ = true;
};

/// Columns a UTF-8 text takes on a terminal: two for East Asian wide
/// characters (CJK, full-width forms), none for combining marks and control
/// bytes but tab (one), one for everything else, an invalid byte included.
std::size_t displayWidth(std::string_view text);

/// Standard input of the dialogue when it is a terminal. Work lines are read
/// as the terminal gives them (canonical mode, its own echo); between
/// beginLogin() and endLogin() the terminal is switched to non-canonical mode
/// without echo and LoginLineEditor decides what is shown, writing the echo to
/// the same descriptor. Delivered bytes are those typed after line editing, so
/// the dialogue reads them exactly as it would read a pipe. The terminal's mode
/// is restored at endLogin(), on destruction, and on SIGINT, SIGTERM, SIGQUIT
/// and SIGHUP, which are then re-raised with their default action. One object
/// at a time may exist, as the signal handlers share its saved mode.
class TerminalInput : public std::streambuf, public LoginEcho {
 public:
  /// `fd` must stay open while the object lives; when it is no terminal the
  /// login is read as plain input.
  explicit TerminalInput(int fd);
  ~TerminalInput() override;
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  void beginLogin() override;
  void endLogin() override;

 protected:
  int_type underflow() override;

 private:
  int_type readPlain();
  int_type readLoginLine();
  void writeEcho(const std::string& echo);

  int fd_;
  bool loginMode_ = false;
  termios savedMode_{};
  // Bytes that were waiting when the login began: typed while the terminal
  // still echoed, so they are shown already.
  std::size_t shownAhead_ = 0;
  LoginLineEditor editor_;
  std::array<char, 4096> buffer_{};
  std::string loginLine_;
};

}  // namespace qinghe
