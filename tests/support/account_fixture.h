#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qinghe::testing {

/// The password of the default accounts, as a teacher types it.
inline constexpr const char* DEFAULT_PASSWORD = "947";

/// One line of an account table file: user name, level and a real stored form
/// of `password` (hashed here, with a fresh salt).
std::string accountLine(const std::string& username, const std::string& level, const std::string& password);

/// A real stored form of DEFAULT_PASSWORD, taken from the program's default
/// table: for table lines that need a valid hash without hashing anew.
const std::string& storedDefaultPassword();

/// Account lines for 张三1 (小学), 李四1 (初中) and 王五1 (高中), each with
/// DEFAULT_PASSWORD: one account at each level, hashed once per test program.
const std::vector<std::string>& oneAccountPerLevel();

/// Writes accounts.conf into `dir` from lines made by accountLine.
void writeAccountTable(const std::filesystem::path& dir, const std::vector<std::string>& lines);

}  // namespace qinghe::testing
