#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qinghe {

/// One teacher's account: the login name (also the name of the user folder), the
/// password in stored form (a crypt(5) hash, never the password itself), and the
/// level name the teacher starts at.
struct Account {
  std::string username;
  std::string password;
  std::string type;
};

/// The account table setting: a text file of this name in the working directory.
inline constexpr const char* ACCOUNT_TABLE_FILE = "accounts.conf";

// The file format, shared by the program and the qinghe-accounts tool:
// - UTF-8 text, one account a line: user name, level name, stored password,
//   separated by blanks or tabs (any number, also before and after).
// - Blank lines, and lines whose first non-blank character is '#', are ignored.
// - Carriage returns before a line feed belong to the line break; a UTF-8
//   byte-order mark at the very start is skipped.
// - Line order is table order. Two lines may share a user name.

/// True when `name` can be an account's user name: it serves as a folder name
/// (not empty, not "." or "..", no '/', no control byte), holds no blank, and
/// does not begin with '#' (the line would read as a comment).
bool isAccountUserName(std::string_view name);

/// Why one line of the table was skipped.
enum class AccountLineProblem {
  FIELD_COUNT,          ///< not exactly three fields
  BAD_USER_NAME,        ///< the user name fails isAccountUserName
  UNKNOWN_LEVEL,        ///< the level is none of 小学, 初中, 高中
  BAD_STORED_PASSWORD,  ///< the password field is no stored hash (plain text, say)
};

/// A skipped line: its number (from 1, counting every line of the file) and why.
struct AccountTableProblem {
  std::size_t lineNumber = 0;
  AccountLineProblem problem = AccountLineProblem::FIELD_COUNT;
};

/// The one message line (Chinese, no line break) that reports `problem`, naming
/// its line number.
std::string describeProblem(const AccountTableProblem& problem);

/// What parsing a table gives: the good accounts in table order, and every bad
/// line in file order.
struct AccountTableParse {
  std::vector<Account> accounts;
  std::vector<AccountTableProblem> problems;
};

/// Parses the content of a table file. Pure: no hashing, no disk.
AccountTableParse parseAccountTable(std::string_view content);

/// The content written when the table file is missing: a comment header and the
/// nine default accounts, each password in stored form with a salt of its own.
std::string_view defaultAccountTableContent();

/// The accounts of defaultAccountTableContent(), in table order.
std::vector<Account> defaultAccounts();

/// A table file held line by line, so that the tool can change accounts while
/// keeping comments, blank lines, bad lines and the order of the rest exactly.
/// A byte-order mark and CRLF line breaks (judged by the first line break) are
/// kept too; render() always ends the last line with a line break.
class AccountTableDocument {
 public:
  explicit AccountTableDocument(std::string_view content);

  /// The same as parseAccountTable(content) for the content given.
  const AccountTableParse& parsed() const { return parsed_; }

  /// How many lines carry `username` as their first field (good or bad lines).
  std::size_t countUser(std::string_view username) const;
  /// Indexes of the lines with `username` as first field and exactly three
  /// fields: those whose password setPassword can replace.
  std::vector<std::size_t> passwordLinesOf(std::string_view username) const;
  /// Replaces the password field of line `index` (from passwordLinesOf),
  /// leaving the rest of the line as it stands.
  void setPassword(std::size_t index, std::string_view stored);
  /// Adds a line for `account` at the end.
  void append(const Account& account);
  /// Removes every line with `username` as first field; returns how many.
  std::size_t removeUser(std::string_view username);

  /// The content as it now stands.
  std::string render() const;

 private:
  struct Line {
    std::string text;
    std::string firstField;
    bool hasPasswordField = false;
    std::size_t passwordStart = 0;
    std::size_t passwordLength = 0;
  };

  std::vector<Line> lines_;
  AccountTableParse parsed_;
  bool byteOrderMark_ = false;
  bool crlf_ = false;
};

/// The state of a table file after readAccountTableFile.
enum class AccountTableFileState { READ, MISSING, UNREADABLE };

/// What reading a table file gives; `message` is one Chinese line for UNREADABLE.
struct AccountTableFile {
  AccountTableFileState state = AccountTableFileState::MISSING;
  std::string content;
  std::string message;
};

/// Reads the whole file at `path`. MISSING when no file of that name exists;
/// UNREADABLE for a directory or other non-regular file, no permission, or a
/// read error. Never blocks on a pipe.
AccountTableFile readAccountTableFile(const std::string& path);

/// Outcome of writeAccountTableFile.
enum class AccountTableWrite { WRITTEN, ALREADY_EXISTS, FAILED };

/// Writes `content` to `path` atomically with mode 0600: a temporary file in the
/// same folder, fsync, then rename into place. With `replace` false, an existing
/// file (one that appeared meanwhile, say) is left alone and ALREADY_EXISTS is
/// returned. On FAILED, `*err` holds one Chinese line; nothing is left behind.
AccountTableWrite writeAccountTableFile(const std::string& path, std::string_view content, bool replace, std::string* err);

/// What reading the account table at start-up gives: the accounts in table
/// order, and the message lines (Chinese, without line breaks) to show before
/// the banner; none for a good file.
struct AccountTableLoad {
  std::vector<Account> accounts;
  std::vector<std::string> messages;
};

/// Reads the table at `path`. A missing file is created with the default table,
/// which is used in any case (also when it cannot be written), silently. A file
/// that cannot be read yields one message and no accounts: falling back to the
/// defaults would reopen the default password. Each bad line yields a message
/// and is skipped. Hashes nothing.
AccountTableLoad loadAccountTable(const std::string& path);

}  // namespace qinghe
