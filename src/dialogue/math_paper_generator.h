#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "accounts/account_table.h"
#include "accounts/login_failures.h"
#include "content/content_options.h"
#include "dialogue/login_echo.h"
#include "generators/math_question_generator.h"
#include "papers/paper_desk.h"
#include "papers/question_set.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace qinghe {

/// Where the dialogue reads and writes. The default is standard input and output.
struct Console {
  std::istream& in;
  std::ostream& out;
  LoginEcho* loginEcho = nullptr;
  /// Reasons for failures, one line each, beside the messages on `out`.
  std::ostream* err = nullptr;
};

/// The one object that holds the whole state of a run: the account table, the
/// login state, every user's question history and the current question
/// generator. It wires the dialogue to level selection and to the paper desk,
/// which issues the papers; the logic of each lives in its own module. main() creates one
/// and calls run(); tests drive it in-process through a Console of streams.
class MathPaperGenerator {
 public:
  /// Start-up on standard input and output with the account table file in the
  /// working directory: reads the table, then prepares every user folder and
  /// loads every history. Messages about a bad table are written here, before
  /// the banner; why the default table could not be written goes to `err`.
  /// Every file it reads and writes is on `fs`, which must outlive it. The
  /// failed logins are counted beside the table (accounts/login_failures.h),
  /// and their waits run on `clock`, which must outlive it too.
  explicit MathPaperGenerator(platform::FileSystem& fs);
  MathPaperGenerator(platform::FileSystem& fs, Console console,
                     const std::string& accountTablePath = ACCOUNT_TABLE_FILE,
                     platform::MonotonicClock& clock = platform::osClock());
  /// Start-up with an account table given directly (no file is read for it),
  /// and without counting failed logins.
  MathPaperGenerator(platform::FileSystem& fs, Console console, std::vector<Account> accountTable);
  ~MathPaperGenerator();
  MathPaperGenerator(const MathPaperGenerator&) = delete;
  MathPaperGenerator& operator=(const MathPaperGenerator&) = delete;

  /// Asks every paper of the run to meet `options` (none unless called), as
  /// the program's options say; the dialogue names them after each login.
  void useContentOptions(const ContentOptions& options) { contentOptions = options; }

  /// Makes the level `type` (once trimmed) current with a new generator of it.
  /// False, and nothing changed, when it is no level name.
  bool switchType(const std::string& type);
  /// Logs in at the first account whose user name and password match. Checks
  /// the password alone: the dialogue's login prompt waits and counts failures
  /// around it.
  bool login(const std::string& username, const std::string& password);
  /// A paper of up to `count` questions new to the logged-in user, meeting
  /// the run's content options; each is recorded in the user's history at
  /// once. Requires a logged-in user.
  std::vector<std::string> generateQuestions(int count);
  bool isQuestionDuplicate(const std::string& question) const;

  /// Seeds the random source, writes the banner and runs the dialogue until
  /// standard input ends; then writes one line break and returns.
  void run();
  /// Reads and handles one work line. False at the end of the input.
  bool processInput();
  void processCountInput(const std::string& input);
  void logout();

  // Read-only views for tests and tools.
  bool loggedIn() const { return isLoggedIn; }
  const std::string& loggedInUser() const { return currentUser; }
  const std::string& level() const { return currentType; }
  const MathQuestionGenerator* currentGenerator() const { return questionGenerator.get(); }
  /// The history of `username`, or null when the user has none.
  const QuestionSet* historyOf(const std::string& username) const;

 private:
  void prepareUserFolders();
  void promptTypeAndCount();
  void handleSwitchType(const std::string& type);
  void handleCountInput(const std::string& trimmedInput);
  // Writes one of the two saving messages (and a reason for a failure).
  void reportSave(const platform::Status& saved, const std::string& savedPath);
  void reportUnreadable(const std::vector<UnreadablePaper>& unreadable);
  void tellDeskEvent(DeskEvent event);
  bool readLogin();
  void writeLine(std::string_view text);
  void writeReason(std::string_view text);

  platform::FileSystem& fs;
  Console console;
  std::vector<Account> accounts;
  std::string currentUser;
  std::string currentType;
  bool isLoggedIn = false;
  ContentOptions contentOptions;
  // Every user's question history, and the papers issued to them.
  PaperDesk desk{fs};
  std::unique_ptr<MathQuestionGenerator> questionGenerator;
  // Verified against for a user name that no account has; empty for an empty table.
  std::string unknownUserHash;
  // The failed logins of every name, shared with the other processes; null
  // when the table was given directly or holds no account.
  std::unique_ptr<LoginFailures> loginFailures;
};

}  // namespace qinghe
