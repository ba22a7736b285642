#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qinghe::platform {

/// A terminal (a console window on Windows) that the program reads typed keys
/// from and writes echo to. The object does not own its handles: they must
/// stay open while it is used.
class Terminal {
 public:
  /// The OS's handle of one side of the terminal: a file descriptor on POSIX,
  /// a HANDLE on Windows, each held in the same integer type.
  using NativeHandle = std::intptr_t;

  /// The terminal behind standard input (echo goes to the same terminal).
  static Terminal standardInput();

  /// A terminal read from `input` with echo written to `output` (on POSIX
  /// usually the same descriptor).
  Terminal(NativeHandle input, NativeHandle output) : input_(input), output_(output) {}

  /// True when the input is a terminal at all.
  bool isTerminal() const;

  /// True when the terminal currently echoes typed keys itself.
  bool echoes() const;

  /// True when writing a line feed moves to the start of the next line (the
  /// terminal translates it); otherwise a carriage return must go before it.
  bool translatesLineFeed() const;

  /// Bytes typed that the program has not read yet.
  std::size_t bytesWaiting() const;

  /// Reads up to `size` bytes into `bytes`, waiting for at least one; what the
  /// terminal gives is UTF-8. Returns 0 at the end of the input (Ctrl-D on an
  /// empty line, a hang-up) or on an error.
  std::size_t read(char* bytes, std::size_t size) const;

  /// Writes all of `bytes` to the terminal; false when that failed.
  bool write(std::string_view bytes) const;

  NativeHandle inputHandle() const { return input_; }

 private:
  NativeHandle input_;
  NativeHandle output_;
};

/// How typed keys reach the program while a TerminalModeScope lives.
enum class TerminalInputMode {
  HiddenLines,  ///< no echo; the terminal still edits whole lines
  HiddenKeys,   ///< no echo and no line editing: every key is read as typed
};

/// Puts a terminal into `mode` while it lives and restores the mode it had
/// before on destruction, and also when SIGINT, SIGTERM, SIGQUIT or SIGHUP (on
/// Windows: Ctrl-C, Ctrl-Break, closing the window) ends the program meanwhile;
/// the signal then ends the program as it would have without this. On POSIX,
/// SIGTSTP (Ctrl-Z) restores the mode too and then stops the program as its
/// default action does; when the program continues in the foreground (SIGCONT,
/// fg) the scope's mode is put back, so a hidden entry stays hidden. A signal
/// that the program was started to ignore stays ignored. One scope at a time.
class TerminalModeScope {
 public:
  TerminalModeScope(const Terminal& terminal, TerminalInputMode mode);
  ~TerminalModeScope();
  TerminalModeScope(const TerminalModeScope&) = delete;
  TerminalModeScope& operator=(const TerminalModeScope&) = delete;

  /// False when the terminal is no terminal or its mode could not be changed:
  /// nothing was changed then and nothing is restored.
  bool active() const { return active_; }

 private:
  Terminal terminal_;
  bool active_ = false;
};

/// Makes standard input, output and error carry the program's bytes unchanged.
/// On Windows: binary mode for pipes and files (no CR LF translation, no Ctrl-Z
/// end), and at a console, std::cout and std::cerr write through the console's
/// UTF-16 interface, so that UTF-8 text shows right whatever the console's code
/// page. Nothing to do on POSIX. Called once, first thing in main().
void prepareStandardStreams();

/// True when standard input is a terminal.
bool standardInputIsTerminal();

}  // namespace qinghe::platform
