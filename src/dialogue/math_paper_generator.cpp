/*
 * Runs the console dialogue in which a teacher logs in, chooses a level and asks for papers of
 * questions. The constructors fill the account table and open the users' histories before run()
 * starts its loop, which reads a login while nobody is logged in and a work line otherwise.
 * login() and switchType() set the user, level and generator that a count request then hands to
 * the paper desk. Results go to the console's output stream, while reasons for failures and other
 * notices go to its error stream if there is one. The dialogue ends only when the input does; a
 * refused login or work line leads to another prompt.
 */
#include "dialogue/math_paper_generator.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <string_view>

#include "accounts/account_texts.h"
#include "accounts/login_check.h"
#include "dialogue/console_texts.h"
#include "dialogue/run_seed.h"
#include "dialogue/work_line.h"
#include "failure_words/failure_words.h"
#include "generators/level_generator.h"
#include "generators/random_source.h"
#include "papers/paper_assembly.h"
#include "papers/paper_desk.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/working_folder.h"
#include "text/input_line.h"
#include "text/login_words.h"
#include "text/trim.h"

namespace qinghe {

namespace {

// Both bounds are allowed: 10 and 30 pass, 9 and 31 are refused. COUNT_OUT_OF_BOUNDS spells out
// the same range as text, so a change here needs one there too.
constexpr int MIN_COUNT = 10;
constexpr int MAX_COUNT = 30;

// Ends the login phase's echo handling however the login read ends.
class LoginEchoScope {
 public:
  // With a null `echo` both ends of the scope do nothing, so readLogin needs no case of its own
  // for pipes and files.
  explicit LoginEchoScope(LoginEcho* echo) : echo_(echo) {
    if (echo_ != nullptr) echo_->beginLogin();
  }
  ~LoginEchoScope() {
    if (echo_ != nullptr) echo_->endLogin();
  }
  // A copy would call endLogin a second time for one beginLogin.
  LoginEchoScope(const LoginEchoScope&) = delete;
  LoginEchoScope& operator=(const LoginEchoScope&) = delete;

 private:
  // Not owned; it must outlive the scope.
  LoginEcho* echo_;
};

// The line that says a start wrote the default table at `tablePath`: where
// (absolute, whatever folder the reader is in), that its passwords are the
// published one, and the command that changes them.
std::string defaultsWrittenNotice(const std::string& tablePath, std::size_t accountCount) {
  // Starts as the path given, and the status of the call below is ignored, so a notice is produced
  // even if no absolute path can be found.
  std::string table = tablePath;
  (void)platform::absolutePath(tablePath, &table);
  const std::string folder = platform::folderOf(table);
  // The folder appears twice: for /data/accounts.conf, first as plain /data and then as "/data"
  // inside the command, where the quotes keep a folder name with blanks in one argument.
  return std::string(texts::DEFAULTS_WRITTEN_BEFORE_FOLDER) + folder +
         std::string(texts::DEFAULTS_WRITTEN_BEFORE_FILE) + platform::baseNameOf(table) +
         std::string(texts::DEFAULTS_WRITTEN_BEFORE_COUNT) + std::to_string(accountCount) +
         std::string(texts::DEFAULTS_WRITTEN_BEFORE_COMMAND_FOLDER) + folder +
         std::string(texts::DEFAULTS_WRITTEN_AFTER_COMMAND_FOLDER);
}

}  // namespace

MathPaperGenerator::MathPaperGenerator(platform::FileSystem& fileSystem)
    : MathPaperGenerator(fileSystem, Console{std::cin, std::cout, nullptr, &std::cerr}) {}

// Loads the table and reports on it in order: an unusable table and bad lines on `out`, the fate
// of the default table on `err`. None of these ends the start-up; with no accounts the dialogue
// still runs, but each login fails.
MathPaperGenerator::MathPaperGenerator(platform::FileSystem& fileSystem, Console consoleToUse,
                                       const std::string& accountTablePath, platform::MonotonicClock& clock)
    : fs(fileSystem), console(consoleToUse) {
  AccountTableLoad table = loadAccountTable(fs, accountTablePath);
  if (!table.read.ok())
    writeLine(describeReadFailure(accountTablePath, table.read) + std::string(texts::NO_ACCOUNTS_THIS_RUN));
  if (table.refusal != AccountTableRefusal::None) {
    writeLine(describeRefusal(accountTablePath, table.refusal, table.refusedEntry) +
              std::string(texts::NO_ACCOUNTS_THIS_RUN));
  }
  for (const AccountTableProblem& problem : table.problems) writeLine(describeProblem(problem));
  if (!table.defaultsWritten.ok()) {
    writeReason(describeWriteFailure(accountTablePath, table.defaultsWritten) +
                std::string(texts::DEFAULTS_IN_MEMORY_ONLY));
  }
  // Must come before the accounts are moved out of `table` below, since the notice gives their
  // number.
  if (table.defaultsCreated) writeReason(defaultsWrittenNotice(accountTablePath, table.accounts.size()));
  removeAbandonedAccountTableFiles(fs, accountTablePath);
  accounts = std::move(table.accounts);
  // Derived from the member, so `accounts` has to be filled first.
  unknownUserHash = unknownUserHashFor(accounts);
  // Without accounts nobody can log in, and a table that could not be used
  // leaves its folder as it found it.
  // The failures are counted beside the table itself, where a link to a
  // shared table leads, so that every computer sharing it counts them alike.
  if (!accounts.empty()) {
    loginFailures =
        std::make_unique<LoginFailures>(fs, platform::folderOf(table.file) + "/" + LOGIN_FAILURES_FOLDER, clock);
  }
  prepareUserFolders();
}

// `accounts` is declared before `unknownUserHash` and so is initialized first; the hash is made
// from the filled member, not from the moved-from parameter. `loginFailures` stays null, which
// makes readLogin call the check directly.
MathPaperGenerator::MathPaperGenerator(platform::FileSystem& fileSystem, Console consoleToUse,
                                       std::vector<Account> accountTable)
    : fs(fileSystem),
      console(consoleToUse),
      accounts(std::move(accountTable)),
      unknownUserHash(unknownUserHashFor(accounts)) {
  prepareUserFolders();
}

MathPaperGenerator::~MathPaperGenerator() = default;

// Needs `accounts` in place, so both constructors call it last. A paper that cannot be read is
// reported and does not stop the start-up.
void MathPaperGenerator::prepareUserFolders() {
  std::vector<std::string> folders;
  folders.reserve(accounts.size());
  for (const Account& account : accounts) folders.push_back(account.username);
  for (const std::vector<UnreadablePaper>& unreadable : desk.open(folders)) reportUnreadable(unreadable);
}

void MathPaperGenerator::reportUnreadable(const std::vector<UnreadablePaper>& unreadable) {
  for (const UnreadablePaper& paper : unreadable) {
    writeReason(std::string(texts::UNREADABLE_PAPER_BEFORE) + fileFailureReason(paper.status, FileAction::Read) +
                std::string(texts::UNREADABLE_PAPER_AFTER) + paper.status.toString());
  }
}

// Names the folder by `currentUser`, so it is meant for events raised while a logged-in user's
// paper is being issued.
void MathPaperGenerator::tellDeskEvent(DeskEvent event) {
  switch (event) {
    case DeskEvent::WaitingForLock:
      writeReason(std::string(texts::LOCK_WAITING_BEFORE) + currentUser + std::string(texts::LOCK_WAITING_AFTER));
      break;
    case DeskEvent::LockBroken:
      writeReason(std::string(texts::LOCK_BROKEN_BEFORE) + currentUser + std::string(texts::LOCK_BROKEN_AFTER));
      break;
    case DeskEvent::LockLost:
      writeReason(std::string(texts::LOCK_LOST_BEFORE) + currentUser + std::string(texts::LOCK_LOST_AFTER));
      break;
  }
}

const QuestionSet* MathPaperGenerator::historyOf(const std::string& username) const { return desk.historyOf(username); }

bool MathPaperGenerator::switchType(const std::string& type) {
  // A copy, made first: `type` may be currentType itself.
  const std::string trimmedType = trim(type);
  // The generator is made before any member changes, so an unknown level leaves the current level
  // and its generator as a matching pair.
  std::unique_ptr<MathQuestionGenerator> generator = createGenerator(trimmedType);
  if (!generator) return false;
  currentType = trimmedType;
  questionGenerator = std::move(generator);
  return true;
}

// A failed check returns before any member is touched. On success the account's own level replaces
// whatever level was current before.
bool MathPaperGenerator::login(const std::string& username, const std::string& password) {
  const Account* account = findAccount(accounts, unknownUserHash, username, password);
  if (account == nullptr) return false;
  currentUser = username;
  currentType = account->type;
  isLoggedIn = true;
  switchType(currentType);
  return true;
}

// The histories stay in the desk, and the old generator stays until a later switchType replaces
// it, so a non-null generator does not mean that someone is logged in.
void MathPaperGenerator::logout() {
  isLoggedIn = false;
  currentUser.clear();
  currentType.clear();
}

// Dereferences the generator, so a level must have been set first. It assembles questions straight
// into the history without desk.issue, the route that the dialogue's count input takes.
std::vector<std::string> MathPaperGenerator::generateQuestions(int count) {
  return assemblePaper(count, currentType, *questionGenerator, desk.historyFor(currentUser), contentOptions);
}

// A user without a history, or no user at all, gives false.
bool MathPaperGenerator::isQuestionDuplicate(const std::string& question) const {
  const QuestionSet* history = historyOf(currentUser);
  return history != nullptr && history->contains(question);
}

void MathPaperGenerator::writeLine(std::string_view text) { console.out << text << '\n' << std::flush; }

// Without an error stream the reason is dropped, so anything the user must see belongs in
// writeLine.
void MathPaperGenerator::writeReason(std::string_view text) {
  if (console.err != nullptr) *console.err << text << '\n' << std::flush;
}

// `isLoggedIn` alone decides the next step: a logout inside processInput returns true, and the
// next round asks for a login.
void MathPaperGenerator::run() {
  seedRandom(runSeed());
  writeLine(texts::BANNER);
  for (;;) {
    if (!isLoggedIn) {
      if (!readLogin()) break;
    } else {
      promptTypeAndCount();
      if (!processInput()) break;
    }
  }
  // The input has ended: finish the prompt's line so the shell starts on a fresh one.
  writeLine("");
}

// False only when the input ends before both words are read; a refused login returns true, so that
// run() prompts again.
bool MathPaperGenerator::readLogin() {
  std::string username;
  std::string password;
  bool usernameTooLong = false;
  bool passwordTooLong = false;
  {
    // The terminal is in login mode before the prompt shows, so that every key
    // typed in answer to it is echoed by the login editor.
    LoginEchoScope echo(console.loginEcho);
    console.out << texts::LOGIN_PROMPT << std::flush;
    // The two words may be followed by more on the same line: after "amy pw 15" with a valid
    // login, 15 is taken as the first count. After a refused login it is read as the next user
    // name instead.
    if (!readLoginWord(console.in, username, &usernameTooLong) ||
        !readLoginWord(console.in, password, &passwordTooLong)) {
      return false;
    }
    // The byte after the password, normally the line feed, is dropped; the rest
    // of the line stays for the first work line.
    console.in.get();
  }
  // The echo scope has closed by now, so the check, any wait and the messages run outside login
  // mode. Both words are captured by reference, so the check must not be kept beyond this call.
  const auto check = [&] { return login(username, password); };
  const auto tellWait = [this](int seconds) {
    writeReason(std::string(texts::LOGIN_WAIT_BEFORE) + std::to_string(seconds) + std::string(texts::LOGIN_WAIT_AFTER));
  };
  // A word too long to be kept belongs to no account, and costs no check.
  if (!usernameTooLong && !passwordTooLong &&
      (loginFailures != nullptr ? loginFailures->attempt(username, check, tellWait) : check())) {
    console.out << texts::LOGIN_SUCCESS_BEFORE_LEVEL << currentType << texts::LOGIN_SUCCESS_AFTER_LEVEL << '\n'
                << std::flush;
    if (contentOptions.any())
      writeLine(std::string(texts::CONTENT_OPTIONS_BEFORE) + describeContentOptions(contentOptions));
  } else {
    // An unknown name, a wrong password and an overlong word all get this same line.
    writeLine(texts::LOGIN_FAILURE);
  }
  return true;
}

void MathPaperGenerator::promptTypeAndCount() {
  console.out << '\n'
              << texts::WORK_PROMPT_BEFORE_LEVEL << currentType << texts::WORK_PROMPT_AFTER_LEVEL << '\n'
              << std::flush;
  console.out << texts::WORK_PROMPT_SECOND_LINE << std::flush;
}

// The handlers write their own error messages, so a line that makes no sense still returns true
// and the dialogue goes on.
bool MathPaperGenerator::processInput() {
  std::string input;
  const InputLineRead read = readInputLine(console.in, &input);
  if (read == InputLineRead::End) return false;
  WorkLine line = read == InputLineRead::Line ? classifyWorkLine(input) : classifyOverlongWorkLine(input);
  switch (line.kind) {
    case WorkLineKind::Logout: logout(); break;
    case WorkLineKind::Switch: handleSwitchType(line.argument); break;
    case WorkLineKind::Count: processCountInput(line.argument); break;
  }
  return true;
}

void MathPaperGenerator::processCountInput(const std::string& input) { handleCountInput(trim(input)); }

void MathPaperGenerator::handleSwitchType(const std::string& type) {
  if (switchType(type)) {
    // Prints `currentType` rather than `type`, because switchType has stored the trimmed name.
    console.out << texts::SWITCH_SUCCESS << currentType << '\n' << std::flush;
  } else {
    writeLine(texts::SWITCH_FAILURE);
  }
}

// Checks from the cheapest on: a number, its range, then options against level; the desk is asked
// only when all three pass. A standard exception from any step ends in the NOT_A_NUMBER line, and
// the dialogue continues.
void MathPaperGenerator::handleCountInput(const std::string& trimmedInput) {
  try {
    const std::optional<int> count = parseCount(trimmedInput);
    if (!count) {
      writeLine(texts::NOT_A_NUMBER);
      return;
    }
    if (*count < MIN_COUNT || *count > MAX_COUNT) {
      writeLine(texts::COUNT_OUT_OF_BOUNDS);
      return;
    }
    if (!optionsSuitLevel(currentType, contentOptions)) {
      writeLine(texts::OPTIONS_UNSUITED_TO_LEVEL);
      return;
    }
    // The desk borrows the generator for this call while this object keeps ownership. Its events
    // arrive through the callback, which ignores the string passed along and relies on
    // `currentUser`.
    const IssueResult issued =
        desk.issue(PaperRequest{currentUser, currentType, *count, questionGenerator.get(), 1, contentOptions},
                   [this](DeskEvent event, const std::string&) { tellDeskEvent(event); });
    reportUnreadable(issued.unreadable);
    // Relies on the desk returning at least one entry, also when it failed.
    const IssuedPaper& paper = issued.papers.front();
    // Failures before the write step end here with their reason. A failed write goes on, so that a
    // short paper is still announced before reportSave tells of the failure.
    if (!paper.status.ok() && paper.failedAt != IssueStep::Write) {
      writeLine(texts::SAVE_FAILURE);
      const std::string words = paper.failedAt == IssueStep::Lock ? folderLockFailureReason(paper.status)
                                                                  : fileFailureReason(paper.status, FileAction::Read);
      writeReason(std::string(texts::SAVE_FAILURE_REASON_BEFORE) + words +
                  std::string(texts::SAVE_FAILURE_REASON_AFTER) + paper.status.toString());
      return;
    }
    // If 20 were asked for and 14 made, the line gives 14; the save message still follows.
    if (static_cast<int>(paper.questions.size()) < *count) {
      console.out << texts::SHORT_PAPER_BEFORE_COUNT << paper.questions.size() << texts::SHORT_PAPER_AFTER_COUNT << '\n'
                  << std::flush;
    }
    // An empty paper gets no save message: 0 is below any accepted count, so the line above has
    // already reported it.
    if (!paper.questions.empty()) reportSave(paper.status, paper.savedPath);
  } catch (const std::exception&) {
    // Questions accepted before the failure stay in the history.
    writeLine(texts::NOT_A_NUMBER);
  }
}

void MathPaperGenerator::reportSave(const platform::Status& saved, const std::string& savedPath) {
  if (saved.ok()) {
    console.out << texts::SAVE_SUCCESS << savedPath << '\n' << std::flush;
  } else {
    writeLine(texts::SAVE_FAILURE);
    writeReason(std::string(texts::SAVE_FAILURE_REASON_BEFORE) + fileFailureReason(saved, FileAction::Write) +
                std::string(texts::SAVE_FAILURE_REASON_AFTER) + saved.toString());
  }
}

}  // namespace qinghe
