#include "support/account_fixture.h"

#include <stdexcept>

#include "accounts/account_table.h"
#include "accounts/password_hash.h"
#include "support/temp_dir.h"

namespace qinghe::testing {

std::string accountLine(const std::string& username, const std::string& level, const std::string& password) {
  const std::optional<std::string> stored = hashPassword(password);
  if (!stored) throw std::runtime_error("hashPassword failed");
  return username + " " + level + " " + *stored;
}

void writeAccountTable(const std::filesystem::path& dir, const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) content += line + "\n";
  writeFile(dir / ACCOUNT_TABLE_FILE, content);
}

}  // namespace qinghe::testing
