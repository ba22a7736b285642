#pragma once

#include <optional>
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

/// The password of the default accounts. It is no secret: everyone who has
/// read the README knows it. It is refused as a new password, and an account
/// that still has it must choose another before anything else.
inline constexpr std::string_view PUBLISHED_DEFAULT_PASSWORD = "947";

/// Why `password` cannot be a new password (one line, Chinese, no line
/// break), or nothing when it can: the rules of `qinghe-accounts passwd`.
std::optional<std::string> passwordProblem(std::string_view password);

/// Exit statuses of the tool.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_REFUSED = 1;
inline constexpr int EXIT_BAD_USAGE = 2;

/// Gives every line of `username` in the table at `path` a stored form of
/// `password` (checked by passwordProblem beforehand), each with a salt of its
/// own, as one change under the table's lock, so that a change made at the
/// same time by another program is neither lost nor overwritten. Says what
/// happened on `err` in the tool's words, one line each ("已为用户X设置新密码"
/// on success). Returns EXIT_DONE once the new table is in place, else
/// EXIT_REFUSED. The lock waits on `clock`.
int setNewPassword(platform::FileSystem& fs, platform::MonotonicClock& clock, const std::string& path,
                   const std::string& username, const std::string& password, std::ostream& err);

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
