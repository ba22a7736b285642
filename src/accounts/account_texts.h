#pragma once

#include <string>

#include "accounts/account_table.h"
#include "platform/status.h"

namespace qinghe {

// The words, for people, about the account table: shared by the program's
// start-up and the accounts tool, so that both say the same thing the same
// way. Why a file of it could not be read or written is said in the words of
// failure_words.h. Chinese, no line break.

/// "账户表第N行无效（原因），已跳过".
std::string describeProblem(const AccountTableProblem& problem);

/// "无法读取账户表PATH（原因）".
std::string describeReadFailure(const std::string& path, const platform::Status& status);

/// Why the table at `path` is not used, and how to fix it, e.g.
/// "账户表PATH是UTF-16 LE编码（记事本的“Unicode”），……请用记事本打开它，
/// 另存为时把编码选为UTF-8". For a table others may write, the fix is the
/// command that takes their rights away. `entry` is what lets them
/// (AccountTableAccess::entry: the table's file, a folder or link on its
/// way); empty for the table at `path` and its own folder.
std::string describeRefusal(const std::string& path, AccountTableRefusal refusal, const std::string& entry = {});

/// "无法写入账户表PATH（原因）".
std::string describeWriteFailure(const std::string& path, const platform::Status& status);

}  // namespace qinghe
