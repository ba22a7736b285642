#include "dialogue/account_table.h"

#include <fstream>
#include <sstream>

namespace qinghe {

// Placeholder until the account table format is built: three words a line.
AccountTableLoad loadAccountTable(const std::string& path) {
  AccountTableLoad load;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Account account;
    if (words >> account.username >> account.type >> account.password) load.accounts.push_back(account);
  }
  return load;
}

}  // namespace qinghe
