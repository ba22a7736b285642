#include "accounts/accounts_tool.h"

#include <functional>
#include <iostream>
#include <optional>

#include "accounts/account_table.h"
#include "accounts/account_texts.h"
#include "accounts/password_hash.h"
#include "data_folder/data_folder.h"
#include "failure_words/failure_words.h"
#include "levels/level.h"
#include "locking/lock.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "text/input_line.h"

namespace qinghe {

namespace {

// Reads bytes from the terminal up to a line feed; false when nothing at all
// could be read, and for a line longer than MAX_INPUT_LINE. A carriage return
// before the line feed belongs to the line break.
bool readTerminalLine(const platform::Terminal& terminal, std::string* line) {
  line->clear();
  bool gotAny = false;
  bool tooLong = false;
  char c = 0;
  while (terminal.read(&c, 1) == 1) {
    gotAny = true;
    if (c == '\n') break;
    // A line longer than any password is read to its end, not kept.
    if (line->size() == MAX_INPUT_LINE) tooLong = true;
    if (!tooLong) line->push_back(c);
  }
  if (tooLong) {
    line->clear();
    return false;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return gotAny;
}

void writeLine(std::ostream& stream, std::string_view text) { stream << text << '\n' << std::flush; }

constexpr std::string_view USAGE_HEAD =
    "用法: qinghe-accounts [--folder 文件夹 | --documents-folder] [--file 路径] 命令\n"
    "管理青禾的账户表（默认为数据文件夹中的accounts.conf；数据文件夹默认为当前文件夹）。\n"
    "命令:\n"
    "  list                 按表中顺序列出用户名和级别\n"
    "  add 用户名 级别      添加账户，级别为小学、初中或高中\n"
    "  passwd 用户名        为该用户名的每个账户设置新密码\n"
    "  remove 用户名        删除该用户名的账户（其文件夹和试卷保留不动）\n"
    "  check [--strict]     检查账户表，按行号报告每个问题\n"
    "选项:\n";
constexpr std::string_view USAGE_TAIL =
    "  --file 路径          使用指定的账户表文件（相对路径从数据文件夹算起）\n"
    "  --strict             check时把仍在使用默认密码的账户也算作问题\n"
    "  -h, --help           显示本说明\n"
    "  --version            显示版本\n"
    "新密码至少6个字符，不能是公开的默认密码。在终端输入密码时不显示，并要求输入两次；\n"
    "标准输入不是终端时读取一行作为密码。check同时警告仍在使用默认密码的账户。\n"
    "退出状态: 0 成功，1 操作被拒绝或失败（check发现问题时也是1），2 用法错误。\n";

std::string usage() { return std::string(USAGE_HEAD) + std::string(dataFolderUsage()) + std::string(USAGE_TAIL); }

int badUsage(std::ostream& err, std::string_view problem) {
  writeLine(err, problem);
  err << usage() << std::flush;
  return EXIT_BAD_USAGE;
}

// The table to work on: the file's content, or the default table when the
// file does not exist yet (the same one the program would write).
struct LoadedTable {
  std::optional<AccountTableDocument> document;
  bool missing = false;
  /// The table's file, links followed (AccountTableAccess::file).
  std::string file;
};

// A table that the program would refuse as a whole (its access, its
// encoding) is neither listed nor changed: a UTF-8 line added to a UTF-16
// file, or a table rewritten where others may replace it, helps nobody.
LoadedTable loadTable(platform::FileSystem& fs, const std::string& path, std::ostream& err) {
  LoadedTable table;
  const AccountTableAccess access = accountTableAccess(fs, path);
  if (access.refusal != AccountTableRefusal::None) {
    writeLine(err, describeRefusal(path, access.refusal, access.entry));
    return table;
  }
  table.file = access.file;
  std::string content;
  const platform::Status read = readAccountTableFile(fs, table.file, &content);
  table.missing = read.kind() == platform::ErrorKind::NotFound;
  if (!read.ok() && !table.missing) {
    writeLine(err, describeReadFailure(path, read));
    return table;
  }
  if (const AccountTableRefusal refusal = encodingRefusalOf(content); refusal != AccountTableRefusal::None) {
    writeLine(err, describeRefusal(path, refusal));
    return table;
  }
  table.document.emplace(table.missing ? std::string(defaultAccountTableContent()) : content);
  return table;
}

// How often a change starts again when the table moved under it: the lock was
// broken while this process was paused, the program wrote the missing table
// meanwhile, or a link on the way to the table was changed.
constexpr int CHANGE_ATTEMPTS = 3;

// Edits the table as it stands once the lock is held; returns EXIT_DONE to
// have the edited table written, or the status to end with, having said why.
using TableChange = std::function<int(AccountTableDocument& document)>;

// Makes one change of the table under its lock: takes the lock, rereads the
// table, lets `change` edit it and publishes it through the lock
// (writeAccountTableUnderLock) before the lock is given up, so that a change
// made at the same time by another tool is neither lost nor overwritten, also
// when this process is stopped past the break time at any step. EXIT_DONE
// only once the new table is in place.
int changeUnderLock(platform::FileSystem& fs, platform::MonotonicClock& clock, const std::string& path,
                    std::ostream& err, const TableChange& change) {
  locking::Options options{fs};
  options.clock = &clock;
  options.observer = [&err, &path](locking::Event event, const std::string& entry) {
    if (event == locking::Event::Waiting) writeLine(err, "账户表" + path + "正被别的程序修改，等它改完……");
    if (event == locking::Event::Broken) writeLine(err, "账户表的锁" + entry + "已无人持有，已解除");
  };
  locking::Lock lock;
  for (int attempt = 1; attempt <= CHANGE_ATTEMPTS; ++attempt) {
    // The lock of the file the name stands for: one lock for every name of it.
    const std::string file = accountTableAccess(fs, path).file;
    if (const platform::Status taken = locking::Lock::take(accountTableLockPath(file), options, &lock); !taken.ok()) {
      writeLine(err, "无法锁定账户表" + path + "（" + fileFailureReason(taken, FileAction::Write) + "）：" +
                         taken.toString() + "，没有改动");
      return EXIT_REFUSED;
    }
    LoadedTable table = loadTable(fs, path, err);
    if (!table.document) return EXIT_REFUSED;
    // A link on the way now names another file, whose lock this is not.
    if (table.file != file) {
      lock.release();
      continue;
    }
    if (const int status = change(*table.document); status != EXIT_DONE) return status;
    // A missing file is created without replacing one that appeared meanwhile.
    platform::Status wrote;
    switch (writeAccountTableUnderLock(
        fs, lock, file, table.document->render(),
        table.missing ? platform::WriteMode::CreateNewUnderLock : platform::WriteMode::Replace, &wrote)) {
      case LockedWrite::Written:
        if (table.missing) writeLine(err, "账户表" + path + "原先不存在，已在默认账户表的基础上写入");
        return EXIT_DONE;
      // Stopped past the break time, this process lost the lock to another
      // change, which then is in the table; or the program wrote the missing
      // table meanwhile: start again from the table as it stands.
      case LockedWrite::LockLost:
      case LockedWrite::NameTaken: lock.release(); continue;
      case LockedWrite::Failed: break;
    }
    writeLine(err, describeWriteFailure(path, wrote) + "，没有改动");
    return EXIT_REFUSED;
  }
  writeLine(err, "账户表" + path + "一直在被别的程序改动，没有改动，请重试");
  return EXIT_REFUSED;
}

void reportProblems(const AccountTableDocument& document, std::ostream& err) {
  for (const AccountTableProblem& problem : document.parsed().problems) writeLine(err, describeProblem(problem));
}

// A new password needs at least this many characters (UTF-8 code points).
constexpr std::size_t MIN_PASSWORD_CHARACTERS = 6;

// How often a terminal user may type the two entries before the tool gives up.
constexpr int PASSWORD_TRIES = 3;

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

std::optional<std::string> passwordProblem(std::string_view password) {
  if (password.empty()) return "密码不能为空";
  // Login reads the password as one word, so a blank in it could never be typed there.
  for (const char c : password) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return "密码不能含空格、制表符或控制字符（登录时无法输入）";
  }
  if (password == PUBLISHED_DEFAULT_PASSWORD) return "不能使用公开的默认密码";
  if (characterCount(password) < MIN_PASSWORD_CHARACTERS) {
    return "密码至少要有" + std::to_string(MIN_PASSWORD_CHARACTERS) + "个字符";
  }
  return std::nullopt;
}

namespace {

// Asks for the new password of `username` and checks it. At a terminal the
// entry is typed twice, and asked for again (up to PASSWORD_TRIES times) when
// the two differ or the password is refused; a script gives one line.
bool readNewPassword(PasswordReader& passwords, const std::string& username, std::ostream& err, std::string* password) {
  const int tries = passwords.asksTwice() ? PASSWORD_TRIES : 1;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    const bool last = attempt == tries;
    if (!passwords.readPassword("请输入" + username + "的新密码: ", password)) {
      writeLine(err, "没有读到密码，没有改动");
      return false;
    }
    if (const std::optional<std::string> problem = passwordProblem(*password)) {
      writeLine(err, *problem + (last ? "，没有改动" : "，请重新输入"));
      continue;
    }
    if (!passwords.asksTwice()) return true;
    std::string again;
    if (!passwords.readPassword("请再次输入" + username + "的新密码: ", &again)) {
      writeLine(err, "没有读到密码，没有改动");
      return false;
    }
    if (again == *password) return true;
    writeLine(err, std::string("两次输入的密码不一致") + (last ? "，没有改动" : "，请重新输入"));
  }
  return false;
}

std::optional<std::string> hashOrReport(const std::string& password, std::ostream& err) {
  std::optional<std::string> stored = hashPassword(password);
  if (!stored) writeLine(err, "无法生成密码的加密形式，没有改动");
  return stored;
}

int listAccounts(platform::FileSystem& fs, const std::string& path, std::ostream& out, std::ostream& err) {
  const LoadedTable table = loadTable(fs, path, err);
  if (!table.document) return EXIT_REFUSED;
  if (table.missing) writeLine(err, "账户表" + path + "还不存在，以下是默认账户表");
  reportProblems(*table.document, err);
  for (const Account& account : table.document->parsed().accounts)
    writeLine(out, account.username + " " + account.type);
  return EXIT_DONE;
}

// With `strict`, an account still on the published default password fails
// the check too, so that a script can stop until every one has been changed.
int checkTable(platform::FileSystem& fs, const std::string& path, bool strict, std::ostream& err) {
  const LoadedTable table = loadTable(fs, path, err);
  if (!table.document) return EXIT_REFUSED;
  if (table.missing) writeLine(err, "账户表" + path + "还不存在，程序启动时会写入默认账户表");
  const AccountTableParse& parsed = table.document->parsed();
  reportProblems(*table.document, err);
  // Verified against each stored form, so that a default password typed in
  // again later is found too, not only the lines of the default table.
  std::size_t onDefault = 0;
  for (const Account& account : parsed.accounts) {
    if (verifyPassword(PUBLISHED_DEFAULT_PASSWORD, account.password)) {
      ++onDefault;
      writeLine(err,
                "警告：账户" + account.username + "（" + account.type + "）仍在使用公开的默认密码，请用passwd修改");
    }
  }
  if (!parsed.problems.empty()) {
    writeLine(err, "账户表有" + std::to_string(parsed.problems.size()) + "行无效");
    return EXIT_REFUSED;
  }
  if (strict && onDefault > 0) {
    writeLine(err, "有" + std::to_string(onDefault) + "个账户仍在使用公开的默认密码");
    return EXIT_REFUSED;
  }
  writeLine(err, "账户表没有问题，共" + std::to_string(parsed.accounts.size()) + "个账户");
  return EXIT_DONE;
}

int addAccount(platform::FileSystem& fs, platform::MonotonicClock& clock, const std::string& path,
               const std::string& username, const std::string& level, std::ostream& err, PasswordReader& passwords) {
  if (!isAccountUserName(username)) {
    writeLine(err, "用户名“" + username +
                       "”不能使用：不能为空、.或..，不能含空白、控制字符或\\/:*?\"<>|，"
                       "不能以#开头、不能以.结尾，不能是CON、NUL、COM1等设备名，须为UTF-8文字"
                       "（文件服务器和Windows都要能用它作文件夹名）");
    return EXIT_REFUSED;
  }
  if (!isLevelName(level)) {
    writeLine(err, "未知的级别“" + level + "”，应为小学、初中或高中");
    return EXIT_REFUSED;
  }
  LoadedTable table = loadTable(fs, path, err);
  if (!table.document) return EXIT_REFUSED;
  // Refused before the password is asked for, so that nobody types one in vain.
  if (const std::optional<AccountTableDocument::UserLine> line = table.document->lineOfUser(username)) {
    const std::string where = "账户表第" + std::to_string(line->lineNumber) + "行已有用户名" + line->username;
    // A file server that ignores case would give the two names one folder.
    writeLine(err, where + (line->username == username ? "" : "，与" + username + "只有大小写不同") + "，没有改动");
    return EXIT_REFUSED;
  }
  // The password is asked for and hashed before the lock is taken: nobody
  // waits while somebody types.
  std::string password;
  if (!readNewPassword(passwords, username, err, &password)) return EXIT_REFUSED;
  const std::optional<std::string> stored = hashOrReport(password, err);
  if (!stored) return EXIT_REFUSED;
  const int status = changeUnderLock(fs, clock, path, err, [&](AccountTableDocument& document) {
    if (const std::optional<AccountTableDocument::UserLine> line = document.lineOfUser(username)) {
      writeLine(err, "账户表第" + std::to_string(line->lineNumber) + "行刚刚被别的程序添加了用户名" + line->username +
                         "，没有改动");
      return EXIT_REFUSED;
    }
    document.append({username, *stored, level});
    return EXIT_DONE;
  });
  if (status == EXIT_DONE) writeLine(err, "已添加账户" + username + "（" + level + "）");
  return status;
}

int changePassword(platform::FileSystem& fs, platform::MonotonicClock& clock, const std::string& path,
                   const std::string& username, std::ostream& err, PasswordReader& passwords) {
  LoadedTable table = loadTable(fs, path, err);
  if (!table.document) return EXIT_REFUSED;
  const std::vector<std::size_t> lines = table.document->passwordLinesOf(username);
  if (lines.empty()) {
    writeLine(err, "账户表中没有用户" + username + "，没有改动");
    return EXIT_REFUSED;
  }
  std::string password;
  if (!readNewPassword(passwords, username, err, &password)) return EXIT_REFUSED;
  return setNewPassword(fs, clock, path, username, password, err);
}

}  // namespace

int setNewPassword(platform::FileSystem& fs, platform::MonotonicClock& clock, const std::string& path,
                   const std::string& username, const std::string& password, std::ostream& err) {
  // Hashed under the lock, for the lines the table holds then; every line
  // gets a salt of its own.
  const int status = changeUnderLock(fs, clock, path, err, [&](AccountTableDocument& document) {
    const std::vector<std::size_t> current = document.passwordLinesOf(username);
    if (current.empty()) {
      writeLine(err, "用户" + username + "刚刚被别的程序删除，没有改动");
      return EXIT_REFUSED;
    }
    for (const std::size_t line : current) {
      const std::optional<std::string> stored = hashOrReport(password, err);
      if (!stored) return EXIT_REFUSED;
      document.setPassword(line, *stored);
    }
    return EXIT_DONE;
  });
  if (status == EXIT_DONE) writeLine(err, "已为用户" + username + "设置新密码");
  return status;
}

namespace {

int removeAccounts(platform::FileSystem& fs, platform::MonotonicClock& clock, const std::string& path,
                   const std::string& username, std::ostream& err) {
  std::size_t removed = 0;
  const int status = changeUnderLock(fs, clock, path, err, [&](AccountTableDocument& document) {
    removed = document.removeUser(username);
    if (removed != 0) return EXIT_DONE;
    writeLine(err, "账户表中没有用户" + username + "，没有改动");
    return EXIT_REFUSED;
  });
  if (status == EXIT_DONE) {
    writeLine(err, "已删除用户" + username + "的" + std::to_string(removed) + "个账户；其文件夹和试卷保留不动");
  }
  return status;
}

}  // namespace

TerminalPasswordReader::TerminalPasswordReader(std::ostream& feedback)
    : feedback_(feedback), isTerminal_(platform::standardInputIsTerminal()) {}

bool TerminalPasswordReader::readPassword(const std::string& prompt, std::string* password) {
  // Without a terminal there is nobody to prompt: a script gives the line.
  if (!isTerminal_) {
    // A line longer than any password is no password.
    if (readInputLine(std::cin, password) != InputLineRead::Line) {
      password->clear();
      return false;
    }
    if (!password->empty() && password->back() == '\r') password->pop_back();
    return true;
  }
  const platform::Terminal terminal = platform::Terminal::standardInput();
  bool read = false;
  {
    const platform::TerminalModeScope hidden(terminal, platform::TerminalInputMode::HiddenLines);
    // The prompt appears only once echo is off, so nothing typed after it shows.
    if (hidden.active()) {
      feedback_ << prompt << std::flush;
      read = readTerminalLine(terminal, password);
    }
  }
  // The user's Enter was not echoed either.
  feedback_ << '\n' << std::flush;
  return read;
}

int runAccountsTool(platform::FileSystem& fs, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err, PasswordReader& passwords, platform::MonotonicClock& clock) {
  std::string path = ACCOUNT_TABLE_FILE;
  DataFolderChoice folder;
  std::string problem;
  std::vector<std::string> words;
  bool optionsEnded = false;
  bool strict = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      out << usage() << std::flush;
      return EXIT_DONE;
    } else if (const DataFolderOptionRead read = readDataFolderOption(args, &i, &folder, &problem);
               read != DataFolderOptionRead::NotThisOption) {
      if (read == DataFolderOptionRead::Bad) return badUsage(err, problem);
    } else if (arg == "--version") {
      out << "qinghe-accounts " << QINGHE_VERSION << '\n' << std::flush;
      return EXIT_DONE;
    } else if (arg == "--strict") {
      strict = true;
    } else if (arg == "--file") {
      if (i + 1 == args.size() || args[i + 1].empty()) return badUsage(err, "--file后面缺少文件路径");
      path = args[++i];
    } else if (arg.rfind("--file=", 0) == 0 && arg.size() > 7) {
      path = arg.substr(7);
    } else {
      return badUsage(err, "未知的选项：" + arg);
    }
  }
  if (words.empty()) return badUsage(err, "缺少命令");
  // The data folder is entered (and made when missing) only once there is a command.
  DataFolderFailure failure;
  if (const platform::Status entered = enterDataFolder(folder, &failure); !entered.ok()) {
    writeLine(err, describeDataFolderFailure(failure, entered));
    return EXIT_REFUSED;
  }

  const std::string& command = words[0];
  const std::size_t operands = words.size() - 1;
  const auto wants = [&](std::size_t count) { return operands == count; };
  if (strict && command != "check") return badUsage(err, "--strict只能用于check");
  if (command == "list" && wants(0)) return listAccounts(fs, path, out, err);
  if (command == "check" && wants(0)) return checkTable(fs, path, strict, err);
  if (command == "add" && wants(2)) return addAccount(fs, clock, path, words[1], words[2], err, passwords);
  if (command == "passwd" && wants(1)) return changePassword(fs, clock, path, words[1], err, passwords);
  if (command == "remove" && wants(1)) return removeAccounts(fs, clock, path, words[1], err);
  if (command == "list" || command == "check" || command == "add" || command == "passwd" || command == "remove") {
    return badUsage(err, "命令" + command + "的参数个数不对");
  }
  return badUsage(err, "未知的命令：" + command);
}

}  // namespace qinghe
