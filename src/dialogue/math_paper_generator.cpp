#include "dialogue/math_paper_generator.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <string_view>

#include "accounts/account_texts.h"
#include "accounts/password_hash.h"
#include "dialogue/console_texts.h"
#include "dialogue/work_line.h"
#include "failure_words/failure_words.h"
#include "generators/level_generator.h"
#include "generators/random_source.h"
#include "login_words/login_words.h"
#include "papers/folder_lock.h"
#include "papers/history_loader.h"
#include "papers/paper_assembly.h"
#include "papers/paper_store.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/working_folder.h"

namespace qinghe {

namespace {

constexpr int MIN_COUNT = 10;
constexpr int MAX_COUNT = 30;

// Ends the login phase's echo handling however the login read ends.
class LoginEchoScope {
 public:
  explicit LoginEchoScope(LoginEcho* echo) : echo_(echo) {
    if (echo_ != nullptr) echo_->beginLogin();
  }
  ~LoginEchoScope() {
    if (echo_ != nullptr) echo_->endLogin();
  }
  LoginEchoScope(const LoginEchoScope&) = delete;
  LoginEchoScope& operator=(const LoginEchoScope&) = delete;

 private:
  LoginEcho* echo_;
};

// The seed of this run: the clock's seconds mixed with bytes of the OS's
// random source, so that runs started in the same second, and sessions of
// several processes, draw different sequences. Without the random source the
// finer clock and the process id stand in for it.
unsigned int runSeed() {
  const auto seconds = static_cast<unsigned int>(platform::currentTimeSeconds());
  unsigned int noise = 0;
  if (!platform::fillRandomBytes(&noise, sizeof noise)) {
    const std::uint64_t mixed =
        platform::fineClockTicks() * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(platform::currentProcessId());
    noise = static_cast<unsigned int>(mixed ^ (mixed >> 32));
  }
  return seconds ^ noise;
}

// What an unknown user name's password is verified against: a hash that
// costs what the table's cost, made like its first account's.
std::string unknownUserHashFor(const std::vector<Account>& accounts) {
  return accounts.empty() ? std::string() : unmatchableHashLike(accounts.front().password);
}

// The line that says a start wrote the default table at `tablePath`: where
// (absolute, whatever folder the reader is in), that its passwords are the
// published one, and the command that changes them.
std::string defaultsWrittenNotice(const std::string& tablePath, std::size_t accountCount) {
  std::string table = tablePath;
  (void)platform::absolutePath(tablePath, &table);
  const std::string folder = platform::folderOf(table);
  return std::string(texts::DEFAULTS_WRITTEN_BEFORE_FOLDER) + folder +
         std::string(texts::DEFAULTS_WRITTEN_BEFORE_FILE) + platform::baseNameOf(table) +
         std::string(texts::DEFAULTS_WRITTEN_BEFORE_COUNT) + std::to_string(accountCount) +
         std::string(texts::DEFAULTS_WRITTEN_BEFORE_COMMAND_FOLDER) + folder +
         std::string(texts::DEFAULTS_WRITTEN_AFTER_COMMAND_FOLDER);
}

}  // namespace

MathPaperGenerator::MathPaperGenerator(platform::FileSystem& fileSystem)
    : MathPaperGenerator(fileSystem, Console{std::cin, std::cout, nullptr, &std::cerr}) {}

MathPaperGenerator::MathPaperGenerator(platform::FileSystem& fileSystem, Console consoleToUse,
                                       const std::string& accountTablePath)
    : fs(fileSystem), console(consoleToUse) {
  AccountTableLoad table = loadAccountTable(fs, accountTablePath);
  if (!table.read.ok())
    writeLine(describeReadFailure(accountTablePath, table.read) + std::string(texts::NO_ACCOUNTS_THIS_RUN));
  if (table.refusal != AccountTableRefusal::None) {
    writeLine(describeRefusal(accountTablePath, table.refusal) + std::string(texts::NO_ACCOUNTS_THIS_RUN));
  }
  for (const AccountTableProblem& problem : table.problems) writeLine(describeProblem(problem));
  if (!table.defaultsWritten.ok()) {
    writeReason(describeWriteFailure(accountTablePath, table.defaultsWritten) +
                std::string(texts::DEFAULTS_IN_MEMORY_ONLY));
  }
  if (table.defaultsCreated) writeReason(defaultsWrittenNotice(accountTablePath, table.accounts.size()));
  removeAbandonedAccountTableFiles(fs, accountTablePath);
  accounts = std::move(table.accounts);
  unknownUserHash = unknownUserHashFor(accounts);
  prepareUserFolders();
}

MathPaperGenerator::MathPaperGenerator(platform::FileSystem& fileSystem, Console consoleToUse,
                                       std::vector<Account> accountTable)
    : fs(fileSystem),
      console(consoleToUse),
      accounts(std::move(accountTable)),
      unknownUserHash(unknownUserHashFor(accounts)) {
  prepareUserFolders();
}

MathPaperGenerator::~MathPaperGenerator() = default;

void MathPaperGenerator::prepareUserFolders() {
  std::vector<std::string> folders;
  folders.reserve(accounts.size());
  for (const Account& account : accounts) {
    // A folder that cannot be created shows itself later, when saving fails.
    if (!fs.directoryExists(account.username)) (void)fs.createDirectory(account.username);
    folders.push_back(account.username);
  }
  // All folders are read at once, side by side; each history comes out as
  // reading them one after the other would make it.
  std::vector<FolderHistory> histories = loadHistories(fs, folders);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // A folder that could not be listed (histories[i].listed) is passed over
    // in silence as well: its history is empty, and a save there says why.
    userQuestions[folders[i]] = std::move(histories[i].questions);
    userPapersRead[folders[i]] = std::move(histories[i].read);
    removeAbandonedPaperFiles(fs, folders[i], histories[i].others);
    reportUnreadable(folders[i], histories[i].unreadable);
  }
}

void MathPaperGenerator::reportUnreadable(const std::string&, const std::vector<UnreadablePaper>& unreadable) {
  for (const UnreadablePaper& paper : unreadable) {
    writeReason(std::string(texts::UNREADABLE_PAPER_BEFORE) + fileFailureReason(paper.status, FileAction::Read) +
                std::string(texts::UNREADABLE_PAPER_AFTER) + paper.status.toString());
  }
}

void MathPaperGenerator::tellLockEvent(locking::Event event, const std::string& folder) {
  if (event == locking::Event::Waiting) {
    writeReason(std::string(texts::LOCK_WAITING_BEFORE) + folder + std::string(texts::LOCK_WAITING_AFTER));
  } else if (event == locking::Event::Broken) {
    writeReason(std::string(texts::LOCK_BROKEN_BEFORE) + folder + std::string(texts::LOCK_BROKEN_AFTER));
  }
}

const QuestionSet* MathPaperGenerator::historyOf(const std::string& username) const {
  const auto found = userQuestions.find(username);
  return found == userQuestions.end() ? nullptr : &found->second;
}

bool MathPaperGenerator::switchType(const std::string& type) {
  // A copy, made first: `type` may be currentType itself.
  const std::string trimmedType = trim(type);
  std::unique_ptr<MathQuestionGenerator> generator = createGenerator(trimmedType);
  if (!generator) return false;
  currentType = trimmedType;
  questionGenerator = std::move(generator);
  return true;
}

bool MathPaperGenerator::login(const std::string& username, const std::string& password) {
  bool knownUser = false;
  for (const Account& account : accounts) {
    // The user name alone decides nothing: a later line may share it with
    // another password and level.
    if (account.username != username) continue;
    knownUser = true;
    if (!verifyPassword(password, account.password)) continue;
    currentUser = username;
    currentType = account.type;
    isLoggedIn = true;
    switchType(currentType);
    return true;
  }
  // An unknown user name is refused after the same hashing as a wrong
  // password, so that the time of the refusal does not tell which names exist.
  if (!knownUser && !unknownUserHash.empty()) (void)verifyPassword(password, unknownUserHash);
  return false;
}

void MathPaperGenerator::logout() {
  isLoggedIn = false;
  currentUser.clear();
  currentType.clear();
}

std::vector<std::string> MathPaperGenerator::generateQuestions(int count) {
  return assemblePaper(count, currentType, *questionGenerator, userQuestions[currentUser]);
}

bool MathPaperGenerator::isQuestionDuplicate(const std::string& question) const {
  const QuestionSet* history = historyOf(currentUser);
  return history != nullptr && history->contains(question);
}

void MathPaperGenerator::writeLine(std::string_view text) { console.out << text << '\n' << std::flush; }

void MathPaperGenerator::writeReason(std::string_view text) {
  if (console.err != nullptr) *console.err << text << '\n' << std::flush;
}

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

bool MathPaperGenerator::readLogin() {
  std::string username;
  std::string password;
  {
    // The terminal is in login mode before the prompt shows, so that every key
    // typed in answer to it is echoed by the login editor.
    LoginEchoScope echo(console.loginEcho);
    console.out << texts::LOGIN_PROMPT << std::flush;
    if (!readLoginWord(console.in, username) || !readLoginWord(console.in, password)) return false;
    // The byte after the password, normally the line feed, is dropped; the rest
    // of the line stays for the first work line.
    console.in.get();
  }
  if (login(username, password)) {
    console.out << texts::LOGIN_SUCCESS_BEFORE_LEVEL << currentType << texts::LOGIN_SUCCESS_AFTER_LEVEL << '\n'
                << std::flush;
  } else {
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

bool MathPaperGenerator::processInput() {
  std::string input;
  if (!std::getline(console.in, input)) return false;
  WorkLine line = classifyWorkLine(input);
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
    console.out << texts::SWITCH_SUCCESS << currentType << '\n' << std::flush;
  } else {
    writeLine(texts::SWITCH_FAILURE);
  }
}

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
    // Other sessions of the same teacher (here or on another computer sharing
    // the folder) may have saved papers since the history was read: they are
    // taken in, and this paper is assembled and saved, while no other session
    // of the teacher does the same. Without the lock nothing is assembled or
    // saved. The messages follow once the lock is released, so that an output
    // that is gone (SIGPIPE) cannot end the program while it holds the lock.
    // A folder that cannot be listed when it must be may hold papers this
    // session has not read: no paper is assembled blind.
    std::vector<std::string> questions;
    platform::Status saved;
    std::string savedPath;
    SaveStep failedStep = SaveStep::Write;
    std::vector<UnreadablePaper> unreadable;
    {
      FolderLock lock(fs, currentUser,
                      [this](locking::Event event, const std::string&) { tellLockEvent(event, currentUser); });
      if (const platform::Status taken = lock.take(); !taken.ok()) {
        failedStep = SaveStep::Lock;
        saved = taken;
      } else if (const platform::Status reread =
                     readNewPapers(fs, currentUser, userQuestions[currentUser], userPapersRead[currentUser],
                                   lock.brokeAbandoned(), &unreadable);
                 !reread.ok()) {
        failedStep = SaveStep::Reread;
        saved = reread;
      } else {
        questions = generateQuestions(*count);
        if (!questions.empty()) saved = saveUnderLock(lock, questions, &savedPath, &failedStep, &unreadable);
      }
    }
    reportUnreadable(currentUser, unreadable);
    if (failedStep != SaveStep::Write) {
      writeLine(texts::SAVE_FAILURE);
      const std::string words =
          failedStep == SaveStep::Lock ? folderLockFailureReason(saved) : fileFailureReason(saved, FileAction::Read);
      writeReason(std::string(texts::SAVE_FAILURE_REASON_BEFORE) + words +
                  std::string(texts::SAVE_FAILURE_REASON_AFTER) + saved.toString());
      return;
    }
    if (static_cast<int>(questions.size()) < *count) {
      console.out << texts::SHORT_PAPER_BEFORE_COUNT << questions.size() << texts::SHORT_PAPER_AFTER_COUNT << '\n'
                  << std::flush;
    }
    if (!questions.empty()) reportSave(saved, savedPath);
  } catch (const std::exception&) {
    // Questions accepted before the failure stay in the history.
    writeLine(texts::NOT_A_NUMBER);
  }
}

platform::Status MathPaperGenerator::saveUnderLock(FolderLock& lock, std::vector<std::string>& questions,
                                                   std::string* savedPath, SaveStep* failedStep,
                                                   std::vector<UnreadablePaper>* unreadable) {
  // A session stopped for longer than the lock's break time has lost its lock
  // to another, which may have saved papers meanwhile: it takes the lock
  // again, reads those papers and replaces what of this paper they hold.
  while (!lock.isStillHeld()) {
    writeReason(std::string(texts::LOCK_LOST_BEFORE) + currentUser + std::string(texts::LOCK_LOST_AFTER));
    if (const platform::Status retaken = lock.retake(); !retaken.ok()) {
      *failedStep = SaveStep::Lock;
      return retaken;
    }
    if (const platform::Status reread = replaceWhatWasSavedMeanwhile(questions, unreadable); !reread.ok()) {
      *failedStep = SaveStep::Reread;
      return reread;
    }
    if (questions.empty()) return {};
  }
  platform::Status saved =
      saveQuestionsToFile(currentUser, platform::localTime(platform::currentTimeSeconds()), questions, savedPath);
  // Stopped between the check and the save, the session may have saved while
  // another held the lock: it looks once more, and what papers saved
  // meanwhile hold is replaced in the paper it saved.
  if (saved.ok() && !lock.isStillHeld()) {
    writeReason(std::string(texts::LOCK_LOST_BEFORE) + currentUser + std::string(texts::LOCK_LOST_AFTER));
    // This session saved, and wrote the record, without the lock: the next
    // reread lists the folder too.
    userPapersRead[currentUser].followed = false;
    // The paper is saved whole either way: without the lock back, or without
    // a listing of the folder, the papers saved meanwhile are left unread and
    // the save stands.
    if (!lock.retake().ok() || !replaceWhatWasSavedMeanwhile(questions, unreadable).ok()) return saved;
    // Saved again under the lock, whether or not a question was replaced: the
    // record of recent saves that the holder wrote meanwhile may not name the
    // paper saved without the lock, and another session may have read that
    // paper already (each name is read once), so the paper gets a new name
    // that the record names.
    const std::string first = *savedPath;
    saved = replacePaper(fs, currentUser, first, platform::localTime(platform::currentTimeSeconds()), questions,
                         userPapersRead[currentUser], savedPath);
    // That save follows the record it wrote; the one without the lock still
    // calls for a listing.
    userPapersRead[currentUser].followed = false;
  }
  return saved;
}

platform::Status MathPaperGenerator::replaceWhatWasSavedMeanwhile(std::vector<std::string>& questions,
                                                                  std::vector<UnreadablePaper>* unreadable) {
  // The record of recent saves may have been rewritten while this session
  // did not hold the lock, so the folder is listed rather than the record
  // followed.
  QuestionSet savedMeanwhile;
  if (platform::Status reread =
          readNewPapers(fs, currentUser, savedMeanwhile, userPapersRead[currentUser], true, unreadable);
      !reread.ok()) {
    return reread;
  }
  QuestionSet& history = userQuestions[currentUser];
  savedMeanwhile.forEach([&history](std::string_view text) { history.insert(text); });
  (void)replaceTakenQuestions(questions, savedMeanwhile, currentType, *questionGenerator, history);
  return {};
}

void MathPaperGenerator::saveQuestions(const std::vector<std::string>& questions) {
  std::string savedPath;
  const platform::Status saved =
      saveQuestionsToFile(currentUser, platform::localTime(platform::currentTimeSeconds()), questions, &savedPath);
  reportSave(saved, savedPath);
}

platform::Status MathPaperGenerator::saveQuestionsToFile(const std::string& folder, const std::tm& localTime,
                                                         const std::vector<std::string>& questions,
                                                         std::string* savedPath) {
  return saveNewPaper(fs, folder, localTime, questions, userPapersRead[folder], savedPath);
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
