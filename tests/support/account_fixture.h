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

/// Writes accounts.conf into `dir` from lines made by accountLine.
void writeAccountTable(const std::filesystem::path& dir, const std::vector<std::string>& lines);

}  // namespace qinghe::testing
