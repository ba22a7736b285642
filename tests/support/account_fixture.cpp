/*
 * Makes account table text for tests and writes it to a folder. The two accessors without
 * parameters build their value on the first call and keep it in a function-local static, so later
 * calls return a reference to the same object and callers must not expect a fresh salt there.
 */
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

const std::string& storedDefaultPassword() {
  // at(0) throws std::out_of_range on an empty default table.
  static const std::string stored = defaultAccounts().at(0).password;
  return stored;
}

const std::vector<std::string>& oneAccountPerLevel() {
  static const std::vector<std::string> lines = {accountLine("张三1", "小学", DEFAULT_PASSWORD),
                                                 accountLine("李四1", "初中", DEFAULT_PASSWORD),
                                                 accountLine("王五1", "高中", DEFAULT_PASSWORD)};
  return lines;
}

void writeAccountTable(const std::filesystem::path& dir, const std::vector<std::string>& lines) {
  std::string content;
  // The last line ends in a line feed too; no lines give an empty file.
  for (const std::string& line : lines) content += line + "\n";
  writeFile(dir / ACCOUNT_TABLE_FILE, content);
}

}  // namespace qinghe::testing
