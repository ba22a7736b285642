#pragma once

#include <string_view>

namespace qinghe {

/// The three level names a teacher works at, compared byte for byte in this
/// order by level selection. The account table stores them, the generators
/// and the pages choose by them; this room needs nothing else, so that every
/// room above can name the levels without linking the generators.
inline constexpr std::string_view LEVEL_PRIMARY = "小学";
inline constexpr std::string_view LEVEL_MIDDLE = "初中";
inline constexpr std::string_view LEVEL_HIGH = "高中";

/// True when `name` is exactly one of the three level names (no trimming here).
bool isLevelName(std::string_view name);

}  // namespace qinghe
