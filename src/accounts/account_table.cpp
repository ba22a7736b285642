#include "accounts/account_table.h"

#include <map>
#include <optional>

#include "accounts/password_hash.h"
#include "levels/level.h"
#include "locking/lock.h"
#include "platform/temporary_files.h"
#include "text/utf8.h"

namespace qinghe {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The default table as it is written to a missing file. The stored forms were
// made once, each with a salt of its own; the password itself is not kept here.
constexpr std::string_view DEFAULT_TABLE_CONTENT =
    "# 青禾的账户表：每行一个账户，依次为用户名、级别（小学、初中或高中）和加密后的密码，\n"
    "# 用空格或制表符隔开；空行和以#开头的行不算。请用qinghe-accounts增删账户、修改密码。\n"
    "张三1 小学 $y$j9T$MJEa38lC6iPVnFZlHge170$aPGfGPRi0Y5iae4e1BdKI5Zx/QvbQM3uRkDHKdaR6j6\n"
    "张三2 小学 $y$j9T$iK1ncvlHjggKz3jaQgg7.0$89ieR8L.WtdQM/DeU6aYs6zCBVuY8p9Z1T5XZGxXwC2\n"
    "张三3 小学 $y$j9T$jH9JCPhxYEMN5gPDkSrW7/$7zkalQ8IkJ3QIFO5mSVsVAKfuMfa5OO0/ufG31iJc0/\n"
    "李四1 初中 $y$j9T$gcmRBi.MiiVD92I0vQ8o01$7QwF7SIgsNyRmA1U51E2BwJP0uoPYdy5M2Lv0Zq/.PD\n"
    "李四2 初中 $y$j9T$iO58ljDuMv/Gq9K55mUey/$7LdPMdMrP2NgY2oKQK6P03WDsk4tUkDbQPzfk8wsUrA\n"
    "李四3 初中 $y$j9T$8rTTrZjuUaQU8rWVn4AQG0$Af3gfd9r6.wAsaMTwai2yIScocVGAypTuNEzXKifKm0\n"
    "王五1 高中 $y$j9T$3rjtoWeywq7HAhFuqSEnG0$EX91pjFGC0DzGXHqvSMpSpvJa.FHMQu93JyoDSmdMq9\n"
    "王五2 高中 $y$j9T$iPnc2RSuNC0nPh1fpE7M90$4hcuZzXj3Nwweu6Np.fOscelar1GtM4WQv6HCliPOB3\n"
    "王五3 高中 $y$j9T$9XLN3PCCLwgHZAjWnXnt./$6HQMs6q0zCcJuOyifMcJ/P8J2PDa4pJJCopgdBxSrjB\n";

bool isFieldSeparator(char c) { return c == ' ' || c == '\t'; }

// One field of a line: where it starts and how long it is.
struct Field {
  std::size_t start;
  std::size_t length;
};

std::vector<Field> splitFields(std::string_view line) {
  std::vector<Field> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isFieldSeparator(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !isFieldSeparator(line[i])) ++i;
    fields.push_back({start, i - start});
  }
  return fields;
}

// The lines of `content` without their line breaks (LF, or CR LF), the
// byte-order mark skipped. No empty last line after a final line break.
std::vector<std::string_view> splitLines(std::string_view content, bool* byteOrderMark, bool* crlf) {
  *byteOrderMark = content.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK;
  if (*byteOrderMark) content.remove_prefix(BYTE_ORDER_MARK.size());
  const std::size_t firstBreak = content.find('\n');
  *crlf = firstBreak != std::string_view::npos && firstBreak > 0 && content[firstBreak - 1] == '\r';
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    // A CR directly before the line feed (or ending the file) is part of the
    // break, and so are stray CRs before it: a line then means the same whichever
    // line break the file is rewritten with.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

// The lower-case partner of a capital letter of the scripts foldUserName
// names; any other character as it is.
char32_t lowerCaseOf(char32_t c) {
  const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  if (in(U'A', U'Z') || (in(0xC0, 0xDE) && c != 0xD7)) return c + 0x20;
  if (c == 0x178) return 0xFF;  // Ÿ
  // Latin Extended-A pairs a capital with the letter after it: from an even
  // code point in these ranges, from an odd one in the others (İ and ı,
  // U+0130 and U+0131, are no pair).
  if ((in(0x100, 0x12F) || in(0x132, 0x137) || in(0x14A, 0x177)) && c % 2 == 0) return c + 1;
  if ((in(0x139, 0x148) || in(0x179, 0x17E) || in(0x1CD, 0x1DC)) && c % 2 == 1) return c + 1;
  if (in(0x391, 0x3A9) && c != 0x3A2) return c + 0x20;  // Greek
  if (c == 0x3C2) return 0x3C3;                         // final sigma
  if (in(0x410, 0x42F)) return c + 0x20;                // Cyrillic
  if (in(0x400, 0x40F)) return c + 0x50;
  if (in(0xFF21, 0xFF3A)) return c + 0x20;  // full-width Latin
  return c;
}

}  // namespace

bool isAccountUserName(std::string_view name) {
  if (!platform::canBeFolderNameOnWindows(name) || name.front() == '#' || !isValidUtf8(name)) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ' ') return false;
  }
  return true;
}

std::string foldUserName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  std::size_t at = 0;
  while (at < name.size()) {
    const std::optional<Utf8Character> decoded = decodeUtf8(name, at);
    if (!decoded) {
      folded.push_back(name[at++]);
      continue;
    }
    appendUtf8(lowerCaseOf(decoded->value), &folded);
    at += decoded->length;
  }
  return folded;
}

AccountTableParse parseAccountTable(std::string_view content) { return AccountTableDocument(content).parsed(); }

std::string_view defaultAccountTableContent() { return DEFAULT_TABLE_CONTENT; }

std::vector<Account> defaultAccounts() { return parseAccountTable(DEFAULT_TABLE_CONTENT).accounts; }

AccountTableDocument::AccountTableDocument(std::string_view content) {
  const std::vector<std::string_view> lines = splitLines(content, &byteOrderMark_, &crlf_);
  // The folded user names of the good lines so far, with the first line of each.
  std::map<std::string, std::size_t> foldedNames;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view text = lines[index];
    Line line;
    line.text = std::string(text);
    const std::vector<Field> fields = splitFields(text);
    lines_.push_back(line);
    if (fields.empty() || text[fields[0].start] == '#') continue;

    Line& stored = lines_.back();
    stored.firstField = std::string(text.substr(fields[0].start, fields[0].length));
    const std::size_t lineNumber = index + 1;
    if (fields.size() != 3) {
      parsed_.problems.push_back({lineNumber, AccountLineProblem::FieldCount});
      continue;
    }
    stored.hasPasswordField = true;
    stored.passwordStart = fields[2].start;
    stored.passwordLength = fields[2].length;
    Account account{stored.firstField, std::string(text.substr(fields[2].start, fields[2].length)),
                    std::string(text.substr(fields[1].start, fields[1].length))};
    if (!isAccountUserName(account.username)) {
      parsed_.problems.push_back({lineNumber, AccountLineProblem::BadUserName});
    } else if (!isLevelName(account.type)) {
      parsed_.problems.push_back({lineNumber, AccountLineProblem::UnknownLevel});
    } else if (!isStoredPassword(account.password)) {
      parsed_.problems.push_back({lineNumber, AccountLineProblem::BadStoredPassword});
    } else if (const auto [earlier, first] = foldedNames.try_emplace(foldUserName(account.username), lineNumber);
               !first && lines_[earlier->second - 1].firstField != account.username) {
      parsed_.problems.push_back({lineNumber, AccountLineProblem::NameDiffersOnlyInCase, earlier->second});
    } else {
      parsed_.accounts.push_back(std::move(account));
    }
  }
}

std::size_t AccountTableDocument::countUser(std::string_view username) const {
  std::size_t count = 0;
  for (const Line& line : lines_) count += line.firstField == username ? 1 : 0;
  return count;
}

std::optional<AccountTableDocument::UserLine> AccountTableDocument::lineOfUser(std::string_view username) const {
  const std::string folded = foldUserName(username);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!lines_[i].firstField.empty() && foldUserName(lines_[i].firstField) == folded) {
      return UserLine{i + 1, lines_[i].firstField};
    }
  }
  return std::nullopt;
}

std::vector<std::size_t> AccountTableDocument::passwordLinesOf(std::string_view username) const {
  std::vector<std::size_t> indexes;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].firstField == username && lines_[i].hasPasswordField) indexes.push_back(i);
  }
  return indexes;
}

void AccountTableDocument::setPassword(std::size_t index, std::string_view stored) {
  Line& line = lines_.at(index);
  line.text.replace(line.passwordStart, line.passwordLength, stored);
  line.passwordLength = stored.size();
}

void AccountTableDocument::append(const Account& account) {
  Line line;
  line.text = account.username + " " + account.type + " ";
  line.firstField = account.username;
  line.hasPasswordField = true;
  line.passwordStart = line.text.size();
  line.passwordLength = account.password.size();
  line.text += account.password;
  lines_.push_back(std::move(line));
}

std::size_t AccountTableDocument::removeUser(std::string_view username) {
  return std::erase_if(lines_, [username](const Line& line) { return line.firstField == username; });
}

std::string AccountTableDocument::render() const {
  std::string content(byteOrderMark_ ? BYTE_ORDER_MARK : "");
  for (const Line& line : lines_) content += line.text + (crlf_ ? "\r\n" : "\n");
  return content;
}

platform::Status readAccountTableFile(platform::FileSystem& fs, const std::string& path, std::string* content) {
  // Another computer may have replaced the table a moment ago: its size is
  // asked afresh (`path` is the file itself, no link).
  return fs.readSmallFile(path, ACCOUNT_TABLE_LIMIT, content);
}

AccountTableRefusal encodingRefusalOf(std::string_view content) {
  if (content.starts_with("\xFF\xFE")) return AccountTableRefusal::Utf16LittleEndian;
  if (content.starts_with("\xFE\xFF")) return AccountTableRefusal::Utf16BigEndian;
  return isValidUtf8(content) ? AccountTableRefusal::None : AccountTableRefusal::NotUtf8;
}

namespace {

AccountTableRefusal refusalOf(platform::OthersMayChange others) {
  switch (others) {
    case platform::OthersMayChange::TheFile: return AccountTableRefusal::WritableByOthers;
    case platform::OthersMayChange::TheFolder: return AccountTableRefusal::FolderWritableByOthers;
    case platform::OthersMayChange::AnotherUsersFolder: return AccountTableRefusal::FolderOfAnotherUser;
    case platform::OthersMayChange::AnotherUsersFileInASharedFolder:
      return AccountTableRefusal::AnotherUsersTableInSharedFolder;
    case platform::OthersMayChange::Nobody: break;
  }
  return AccountTableRefusal::None;
}

}  // namespace

AccountTableAccess accountTableAccess(platform::FileSystem& fs, const std::string& path) {
  platform::ChangeAccess access = fs.othersMayChange(path);
  return {refusalOf(access.others), std::move(access.entry), access.file.empty() ? path : std::move(access.file)};
}

std::string accountTableLockPath(const std::string& file) {
  return platform::folderOf(file) + "/." + platform::baseNameOf(file) + ".lock";
}

platform::Status writeAccountTableFile(platform::FileSystem& fs, const std::string& path, std::string_view content,
                                       platform::WriteMode mode) {
  if (mode != platform::WriteMode::Replace) {
    return platform::writeFileDurably(fs, path, content, mode, platform::FileAccess::OwnerOnly);
  }
  // Staged owner-only, which stays so wherever the old access cannot be kept.
  platform::StagedFile staged;
  const platform::Status status =
      platform::StagedFile::stage(fs, platform::folderOf(path), platform::baseNameOf(path), content,
                                  platform::FileAccess::OwnerOnly, platform::Durability::Flushed, &staged);
  if (!status.ok()) return status;
  staged.takeAccessOf(path);
  return staged.publishReplacing(path);
}

int removeAbandonedAccountTableFiles(platform::FileSystem& fs, const std::string& path) {
  const std::string folder = platform::folderOf(path);
  std::vector<std::string> names;
  if (!fs.getFilesInDirectory(folder, &names).ok()) return 0;
  // The lock's own left-overs too: a tool killed while it broke or released
  // the lock leaves the lock folder under a temporary name, one killed while
  // it waited its probe. One probe of the server's time serves all three.
  platform::ServerTimeOfPass serverTime(fs, folder, locking::LOCK_PROBE_STEM);
  return platform::removeAbandonedTemporaryFiles(fs, folder, names, platform::baseNameOf(path), &serverTime) +
         platform::removeAbandonedTemporaryFiles(fs, folder, names, locking::LOCK_PROBE_STEM, &serverTime) +
         locking::removeAbandonedLockFolders(fs, folder, names, &serverTime);
}

LockedWrite writeAccountTableUnderLock(platform::FileSystem& fs, const locking::Lock& lock, const std::string& file,
                                       std::string_view content, platform::WriteMode mode, platform::Status* status) {
  // Staged owner-only, which stays so wherever the old access cannot be kept.
  platform::StagedFile staged;
  *status = platform::StagedFile::stage(fs, lock.path(), platform::baseNameOf(file), content,
                                        platform::FileAccess::OwnerOnly, platform::Durability::Flushed, &staged);
  // Staging fails where the lock folder is gone: broken while this process stood still.
  if (!status->ok()) return lock.isStillHeld() ? LockedWrite::Failed : LockedWrite::LockLost;
  const bool replace = mode == platform::WriteMode::Replace;
  if (replace) staged.takeAccessOf(file);
  if (!lock.isStillHeld()) return LockedWrite::LockLost;
  *status = replace ? staged.publishReplacing(file) : staged.publishAsNewUnderLock(file);
  if (status->ok()) return LockedWrite::Written;
  // The staged file went with the lock folder that a breaker moved aside.
  if (status->kind() == platform::ErrorKind::NotFound && !lock.isStillHeld()) return LockedWrite::LockLost;
  if (!replace && status->kind() == platform::ErrorKind::AlreadyExists) return LockedWrite::NameTaken;
  return LockedWrite::Failed;
}

AccountTableLoad loadAccountTable(platform::FileSystem& fs, const std::string& path) {
  AccountTableLoad load;
  AccountTableAccess access = accountTableAccess(fs, path);
  load.refusal = access.refusal;
  load.refusedEntry = access.entry;
  load.file = access.file;
  if (load.refusal != AccountTableRefusal::None) return load;
  std::string content;
  load.read = readAccountTableFile(fs, access.file, &content);
  if (load.read.kind() == platform::ErrorKind::NotFound) {
    load.read = {};
    // Under the lock the default table can be written also where the folder
    // has no create-new rename (some network clients), and it is published
    // through the lock; without it, only where the folder has one.
    locking::Lock lock;
    const platform::Status locked = locking::Lock::take(accountTableLockPath(access.file), locking::Options{fs}, &lock);
    if (locked.ok()) {
      const LockedWrite wrote = writeAccountTableUnderLock(
          fs, lock, access.file, DEFAULT_TABLE_CONTENT, platform::WriteMode::CreateNewUnderLock, &load.defaultsWritten);
      // Lost to another writer: whatever it wrote is the table now.
      if (wrote == LockedWrite::LockLost) {
        load.defaultsWritten = platform::Status::failure(platform::ErrorKind::AlreadyExists, 0, access.file);
      }
    } else {
      load.defaultsWritten =
          writeAccountTableFile(fs, access.file, DEFAULT_TABLE_CONTENT, platform::WriteMode::CreateNew);
    }
    lock.release();
    load.defaultsCreated = load.defaultsWritten.ok();
    content = DEFAULT_TABLE_CONTENT;
    // Another process created the file meanwhile: that file is the table,
    // judged as any other (in a folder all may write, anybody could have).
    if (load.defaultsWritten.kind() == platform::ErrorKind::AlreadyExists) {
      load.defaultsWritten = {};
      access = accountTableAccess(fs, path);
      load.refusal = access.refusal;
      load.refusedEntry = access.entry;
      if (load.refusal != AccountTableRefusal::None) return load;
      load.read = readAccountTableFile(fs, access.file, &content);
      if (load.read.kind() == platform::ErrorKind::NotFound) {
        load.read = {};
        content = DEFAULT_TABLE_CONTENT;
      }
    }
  }
  if (!load.read.ok()) return load;
  load.refusal = encodingRefusalOf(content);
  if (load.refusal != AccountTableRefusal::None) return load;
  AccountTableParse parsed = parseAccountTable(content);
  load.accounts = std::move(parsed.accounts);
  load.problems = std::move(parsed.problems);
  return load;
}

}  // namespace qinghe
