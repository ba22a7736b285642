#pragma once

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

/// What reading the account table at start-up gives: the accounts in table
/// order, and the message lines (Chinese, without line breaks) to show before
/// the banner; none for a good file.
struct AccountTableLoad {
  std::vector<Account> accounts;
  std::vector<std::string> messages;
};

/// Reads the table at `path`. A missing file is created with the default table,
/// which is used in any case; a file that cannot be read yields no accounts.
AccountTableLoad loadAccountTable(const std::string& path);

}  // namespace qinghe
