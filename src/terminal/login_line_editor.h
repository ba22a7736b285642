#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qinghe {

/// The key that ends the input at a terminal (Ctrl-D).
inline constexpr char END_OF_INPUT_KEY = 0x04;

/// What one typed byte did to the login line.
enum class LoginEditStep {
  Editing,     // the line goes on
  LineDone,    // a line is ready for takeLine()
  EndOfInput,  // Ctrl-D on an empty line
};

/// Shown at a terminal when Enter ends a line that leaves the login without its
/// password (a line of the user name alone), so that the hidden line that
/// follows is not taken for a silent program.
inline constexpr std::string_view PASSWORD_CUE = "密码: ";

/// Line editing of a login typed with the terminal's own echo off. Shows the
/// user name as it is typed and nothing from the first blank after it until
/// the line ends; a password on a line of its own is hidden as a whole, after
/// PASSWORD_CUE. A full-width blank (U+3000) belongs to the user name word, yet
/// whatever follows it may be a password typed through an input method's
/// full-width blank: nothing from it on is shown either. The words split as
/// the login is read (isLoginSeparator). Pure: bytes in, echo bytes and
/// finished lines out; TerminalInput does the I/O.
class LoginLineEditor {
 public:
  /// Starts a login. `pending` are bytes delivered earlier and not yet read by
  /// the dialogue (a user name among them means the next line is the
  /// password). The first `shownAhead` bytes typed were shown by the terminal
  /// itself already (typed while it still echoed). `lineBreak` is echoed for
  /// Enter; with `echo` false nothing at all is shown, as the terminal had its
  /// echo off.
  void begin(std::string_view pending, std::size_t shownAhead, std::string lineBreak, bool echo);

  /// Takes one typed byte and appends to *echo (when not null) what the screen
  /// should show for it. Enter (line feed or carriage return) ends the line
  /// with a line feed; BS and DEL erase the last UTF-8 character, Ctrl-U the
  /// whole line typed so far; Ctrl-D ends the input on an empty line and hands
  /// over the line as it stands otherwise. A line longer than MAX_INPUT_LINE
  /// (text/input_line.h) is kept no further; what is typed after that, to
  /// its end, is neither kept nor shown (but Ctrl-U), and the line is handed
  /// over as a password longer than MAX_INPUT_LINE (after a stand-in user
  /// name where the line was to begin with one), which the dialogue reads as
  /// too long for any account: the login fails.
  LoginEditStep type(char byte, std::string* echo);

  /// The line finished by the last LineDone, then empty.
  std::string takeLine();

 private:
  // Where the login words stand in what was delivered before this line.
  enum class WordState { BeforeName, InName, AfterName, InPassword };

  void advance(std::string_view delivered);
  std::size_t visibleLength() const;
  void finishLine();

  WordState wordState_ = WordState::BeforeName;
  // The bytes of a user name begun on an earlier line and not ended yet.
  std::string nameSoFar_;
  std::string line_;
  // How many leading bytes of line_ stand on the screen.
  std::size_t shown_ = 0;
  std::size_t shownAhead_ = 0;
  std::string finished_;
  std::string lineBreak_ = "\n";
  bool echo_ = true;
  // The line went past MAX_INPUT_LINE bytes.
  bool overflowed_ = false;
};

/// Columns a UTF-8 text takes on a terminal: two for East Asian wide
/// characters (CJK, full-width forms), none for combining marks and control
/// bytes but tab (one), one for everything else, an invalid byte included.
std::size_t displayWidth(std::string_view text);

}  // namespace qinghe
