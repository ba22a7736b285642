/*
 * Turns the results of parsing, judging, reading and writing the account table into Chinese
 * sentences and returns them as strings, printing nothing itself. Bad lines are worded from their
 * number and problem kind, refusals from the table's path and the entry that caused them. Refusals
 * that advise a chmod command pass its operand through a quoting helper. Nothing is stored between
 * calls, so order does not matter.
 */
#include "accounts/account_texts.h"

#include "failure_words/failure_words.h"
#include "platform/file_system.h"

namespace qinghe {

namespace {

// The empty reason for NameDiffersOnlyInCase is never shown: describeProblem words that case
// itself, since it needs the earlier line's number.
const char* problemReason(AccountLineProblem problem) {
  switch (problem) {
    case AccountLineProblem::FieldCount: return "应为用户名、级别、密码三项";
    case AccountLineProblem::BadUserName: return "用户名不能用作文件夹名";
    case AccountLineProblem::UnknownLevel: return "未知的级别";
    case AccountLineProblem::BadStoredPassword: return "密码不是加密后的形式";
    case AccountLineProblem::NameDiffersOnlyInCase: return "";
  }
  return "";
}

}  // namespace

std::string describeProblem(const AccountTableProblem& problem) {
  const std::string reason = problem.problem == AccountLineProblem::NameDiffersOnlyInCase
                                 ? "用户名与第" + std::to_string(problem.earlierLine) + "行的只有大小写不同"
                                 : problemReason(problem.problem);
  return "账户表第" + std::to_string(problem.lineNumber) + "行无效（" + reason + "），已跳过";
}

namespace {

// `path` as one word for a POSIX shell: as it is when it holds nothing a
// shell would read differently, else in single quotes.
std::string shellWord(const std::string& path) {
  const bool plain =
      !path.empty() && path[0] != '-' && path.find_first_of(" \t\n'\"\\$`!*?[]{}()<>|&;#~=%^") == std::string::npos;
  if (plain) return path;
  // Quotes do not stop chmod from taking a leading '-' as an option, so "./" goes in front: -a b
  // becomes './-a b'.
  std::string quoted = path[0] == '-' ? "'./" : "'";
  // A single quote cannot stand inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: a'b becomes 'a'\''b'.
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

constexpr const char* SAVE_AS_UTF8 = "，程序只读UTF-8编码：请用记事本打开它，另存为时把编码选为UTF-8";

}  // namespace

std::string describeRefusal(const std::string& path, AccountTableRefusal refusal, const std::string& entry) {
  // What lets others change the table: the table itself, or a folder or link on its way.
  const std::string& file = entry.empty() ? path : entry;
  // Without an entry, the folder is the one that holds `path`.
  const std::string folder = entry.empty() ? platform::folderOf(path) : entry;
  switch (refusal) {
    case AccountTableRefusal::Utf16LittleEndian:
      return "账户表" + path + "是UTF-16 LE编码（记事本的“Unicode”）" + SAVE_AS_UTF8;
    case AccountTableRefusal::Utf16BigEndian:
      return "账户表" + path + "是UTF-16 BE编码（记事本的“Unicode big endian”）" + SAVE_AS_UTF8;
    case AccountTableRefusal::NotUtf8: return "账户表" + path + "不是UTF-8编码（可能是GBK等ANSI编码）" + SAVE_AS_UTF8;
    case AccountTableRefusal::WritableByOthers:
      return "账户表" + path + "除了它的所有者，别的用户也能修改，为安全起见不使用：请执行“chmod go-w " +
             shellWord(file) + "”";
    case AccountTableRefusal::FolderWritableByOthers:
      return "账户表" + path + "所在的文件夹" + folder +
             "别的用户也能写入，可以换掉账户表，为安全起见不使用：请执行“chmod go-w " + shellWord(folder) + "”";
    case AccountTableRefusal::AnotherUsersTableInSharedFolder:
      // The entry is named only when it differs from the table; the shared folder named next is
      // the one holding that entry.
      return "账户表" + path + (entry.empty() || entry == path ? "" : "路径上的" + entry) +
             "属于另一个用户，又放在所有用户都能写入的文件夹" + platform::folderOf(file) +
             "中，谁都可能放进这样一个账户表，为安全起见不使用：请把账户表放到只有管理员能写入的文件夹";
    case AccountTableRefusal::FolderOfAnotherUser:
      return "账户表" + path + "所在的文件夹" + folder +
             "属于另一个用户，他可以换掉账户表，为安全起见不使用：请把账户表放到只有管理员或账户表的所有者能写入的文件"
             "夹";
    case AccountTableRefusal::None: break;
  }
  return "";
}

std::string describeReadFailure(const std::string& path, const platform::Status& status) {
  return "无法读取账户表" + path + "（" + fileFailureReason(status, FileAction::Read) + "）";
}

// Ends without punctuation, so that changeUnderLock can append its own closing clause.
std::string describeWriteFailure(const std::string& path, const platform::Status& status) {
  return "无法写入账户表" + path + "（" + fileFailureReason(status, FileAction::Write) + "）";
}

}  // namespace qinghe
