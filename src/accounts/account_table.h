#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe::locking {
class Lock;
}  // namespace qinghe::locking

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

/// True when `name` can be an account's user name: valid UTF-8 that serves as
/// a folder name on every platform and on a Windows file server alike
/// (platform::canBeFolderNameOnWindows, also on POSIX: a table and its folders
/// may move to or be shared from one), holds no blank or control byte, and
/// does not begin with '#' (the line would read as a comment).
bool isAccountUserName(std::string_view name);

/// `name` with its letters folded to one case, as a case-insensitive file
/// server (SMB, Windows) compares folder names: two user names with the same
/// folded form would share one folder there. Folds the letters of ASCII,
/// Latin-1, Latin Extended-A, the pinyin letters with caron (U+01CD to
/// U+01DC), Greek, Cyrillic and the full-width Latin letters one to one;
/// everything else (Chinese has no case) and bytes that are no valid UTF-8
/// stay as they are.
std::string foldUserName(std::string_view name);

/// Why one line of the table was skipped; accounts/account_texts.h words it.
enum class AccountLineProblem {
  FieldCount,         ///< not exactly three fields
  BadUserName,        ///< the user name fails isAccountUserName
  UnknownLevel,       ///< the level is none of 小学, 初中, 高中
  BadStoredPassword,  ///< the password field is no stored hash (plain text, say)
  /// the user name differs from that of an earlier good line only in case
  /// (foldUserName): both would use one folder on a file server that ignores
  /// case, so the later line is skipped, as the later of two equal names
  /// would never be reached by a password the first one shares
  NameDiffersOnlyInCase,
};

/// A skipped line: its number (from 1, counting every line of the file) and why.
struct AccountTableProblem {
  std::size_t lineNumber = 0;
  AccountLineProblem problem = AccountLineProblem::FieldCount;
  /// For NameDiffersOnlyInCase: the number of the earlier line.
  std::size_t earlierLine = 0;
};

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

  /// A line of the table and the user name (first field) it holds.
  struct UserLine {
    std::size_t lineNumber;  ///< from 1
    std::string username;
  };
  /// The first line, good or bad, whose first field is `username` when case
  /// is ignored (foldUserName); nothing when there is none.
  std::optional<UserLine> lineOfUser(std::string_view username) const;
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

/// Why a table is not used at all: one reason for the whole file, in place of
/// a reason for each of its lines (accounts/account_texts.h words it).
enum class AccountTableRefusal {
  None,
  Utf16LittleEndian,       ///< UTF-16 LE, beginning with FF FE (Notepad's "Unicode")
  Utf16BigEndian,          ///< UTF-16 BE, beginning with FE FF
  NotUtf8,                 ///< bytes that are no UTF-8: the ANSI code page (GBK), say
  WritableByOthers,        ///< POSIX: its group or all users may write it
  FolderWritableByOthers,  ///< POSIX: they may write a folder on its way (no sticky bit) and replace it
  /// POSIX: another user's table, or a folder or link on its way, in a folder
  /// that all may write (sticky, as /tmp)
  AnotherUsersTableInSharedFolder,
  /// POSIX: a folder on its way belongs to another user (not root, not the
  /// table's owner, not the user who runs the program), who may replace it
  FolderOfAnotherUser,
};

/// The refusal for a table of this content: None for UTF-8, with or without a
/// byte-order mark (and for an empty file), else the encoding it is in.
AccountTableRefusal encodingRefusalOf(std::string_view content);

/// Who may change the table at a path, and which file the path stands for.
struct AccountTableAccess {
  AccountTableRefusal refusal = AccountTableRefusal::None;
  /// What lets others change it (the table, or a folder or link on its way),
  /// for describeRefusal; empty for None.
  std::string entry;
  /// The table's file: the path with every link on its way followed (a
  /// symbolic link shared by several data folders, say). It is read and
  /// replaced by this name, so that a change goes to the file that was judged
  /// and the link stays a link.
  std::string file;
};

/// The access of the table at `path`, existing or not, by who may change it
/// (FileSystem::othersMayChange): a table that users other than its owner may
/// write, or replace through a folder on its way or a link to it, or that
/// another user may have put into a folder all may write, could give anyone
/// a login, so it is used neither for logins nor for changes, as a key that
/// others may write is refused for a remote login. The owner may be any user
/// otherwise (root, the IT person): owning the table is what makes its
/// changes trusted. Never refused on Windows.
AccountTableAccess accountTableAccess(platform::FileSystem& fs, const std::string& path);

/// The lock that every writer of the table file `file` (AccountTableAccess::file,
/// links followed) takes (locking/lock.h), so that changes happen one at a
/// time and are published through it: the lock folder ".NAME.lock" beside the
/// file. Every name of one table (the file's own, a link's) has this one lock.
std::string accountTableLockPath(const std::string& file);

/// A table of thousands of accounts stays far below this many bytes; a larger
/// file is no table and is not read.
inline constexpr std::size_t ACCOUNT_TABLE_LIMIT = 16 << 20;

/// Reads the whole table file at `path` into *content. NotFound when there is
/// no file of that name; NotRegularFile for a folder, pipe or device (never
/// blocks on one); PermissionDenied without read access; TooLarge, by its
/// size and before a byte is read, for a file over ACCOUNT_TABLE_LIMIT.
platform::Status readAccountTableFile(platform::FileSystem& fs, const std::string& path, std::string* content);

/// Writes `content` to `path` durably and atomically: a temporary file in the
/// same folder, flushed, then put in place. With WriteMode::CreateNew (or
/// CreateNewUnderLock, holding the table's lock) an existing file (one that
/// appeared meanwhile, say) is left alone and AlreadyExists returned, and a
/// new table has owner-only access. With
/// WriteMode::Replace the new table keeps the owner, group and permission
/// bits of the one it replaces, where the system lets it (see
/// platform::StagedFile::takeAccessOf). On failure nothing is left behind.
platform::Status writeAccountTableFile(platform::FileSystem& fs, const std::string& path, std::string_view content,
                                       platform::WriteMode mode);

/// Removes the temporary files that writes of the table at `path` killed
/// part-way left in its folder; returns how many.
int removeAbandonedAccountTableFiles(platform::FileSystem& fs, const std::string& path);

/// How writeAccountTableUnderLock went.
enum class LockedWrite {
  Written,    ///< the new table is in place
  LockLost,   ///< the lock was broken meanwhile: nothing was published
  NameTaken,  ///< CreateNewUnderLock, and a table appeared meanwhile: left alone
  Failed,     ///< the status says why
};

/// Writes `content` as the table file `file` while `lock`, its lock
/// (accountTableLockPath(file)), is held, fenced: the new table is staged
/// inside the lock folder, then the lock is checked, then the staged file is
/// moved from there onto `file`. A breaker moves the lock folder aside before
/// anything else, so a holder that lost the lock while it was stopped finds
/// its staged file gone and publishes nothing (LockLost), wherever it was
/// stopped; one that staged after the break staged into the breaker's folder,
/// and the check after staging sees the loss. So no change of a holder that
/// lost its lock overwrites the change of the one that broke it. Modes and
/// access as writeAccountTableFile (Replace or CreateNewUnderLock).
LockedWrite writeAccountTableUnderLock(platform::FileSystem& fs, const locking::Lock& lock, const std::string& file,
                                       std::string_view content, platform::WriteMode mode, platform::Status* status);

/// What reading the account table at start-up gives: the accounts in table
/// order, every bad line, and how reading (and, for a missing file, writing
/// the default table) went.
struct AccountTableLoad {
  std::vector<Account> accounts;
  std::vector<AccountTableProblem> problems;
  /// Not ok when the file exists but cannot be read: then there are no accounts.
  platform::Status read;
  /// Not None when the table is not used at all (its access, its encoding):
  /// then there are no accounts, and a missing table is not written either.
  AccountTableRefusal refusal = AccountTableRefusal::None;
  /// For a refusal of its access: what lets others change it (describeRefusal).
  std::string refusedEntry;
  /// The file the path stands for, links followed (accountTableAccess).
  std::string file;
  /// Not ok when the file was missing and the default table could not be
  /// written; the default accounts are then used from memory for this run.
  platform::Status defaultsWritten;
  /// True when the file was missing and this load wrote the default table.
  bool defaultsCreated = false;
};

/// Reads the table at `path`. A missing file is created, under the table's
/// lock, with the default table, which is used in any case (also when it
/// cannot be written). A file that
/// cannot be read, or is refused (accountTableAccess, then encodingRefusalOf),
/// yields no accounts: falling back to the defaults would reopen the default
/// password. Each bad line is listed and skipped. Hashes nothing.
AccountTableLoad loadAccountTable(platform::FileSystem& fs, const std::string& path);

}  // namespace qinghe
