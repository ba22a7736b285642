#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace qinghe {

/// Where the qinghe-accounts tool takes a new password from. The terminal
/// implementation below serves the real tool; the interface lets the commands
/// run without one.
class PasswordReader {
 public:
  virtual ~PasswordReader() = default;
  /// Shows `prompt` (no line break) and reads one password, the line without
  /// its line break. False at the end of the input, on a read error, and for a
  /// line longer than MAX_INPUT_LINE (text/input_line.h), which is read to its
  /// end but not kept.
  virtual bool readPassword(const std::string& prompt, std::string* password) = 0;
  /// True when the entry is typed unseen at a terminal, so that it is asked
  /// for twice to catch a typing mistake.
  virtual bool asksTwice() const = 0;
};

/// Reads passwords from standard input, prompting on `feedback`. At a terminal,
/// echo goes off before the prompt is shown and stays off while the line is
/// typed; the mode is restored afterwards, also when SIGINT, SIGTERM, SIGHUP or
/// SIGQUIT ends the program meanwhile or Ctrl-Z stops it (after fg the entry is
/// hidden again), and a line break follows the hidden entry. Otherwise one
/// line is read without a prompt, for scripts.
class TerminalPasswordReader : public PasswordReader {
 public:
  explicit TerminalPasswordReader(std::ostream& feedback);
  bool readPassword(const std::string& prompt, std::string* password) override;
  bool asksTwice() const override { return isTerminal_; }

 private:
  std::ostream& feedback_;
  bool isTerminal_;
};

/// Exit statuses of the tool.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_REFUSED = 1;
inline constexpr int EXIT_BAD_USAGE = 2;

/// Runs the tool on `fs` with the words after the program name: `[--folder DIR |
/// --documents-folder] [--file PATH] list | check [--strict] | add USER LEVEL |
/// passwd USER | remove USER`, or `-h`/`--help`, or `--version`.
/// The listing and the help go to `out`; prompts and every other message go to
/// `err`. Returns EXIT_DONE, EXIT_REFUSED (refused or failed action, or
/// problems found by check) or EXIT_BAD_USAGE. The table file is only ever
/// replaced whole and atomically, keeping its other lines as they are. Once a
/// command is given, the data folder (data_folder.h) becomes the working folder.
/// The table's lock measures its break time and waits on `clock` (see
/// locking::Options::clock), which must outlive the call.
int runAccountsTool(platform::FileSystem& fs, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err, PasswordReader& passwords,
                    platform::MonotonicClock& clock = platform::osClock());

}  // namespace qinghe
