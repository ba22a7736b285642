#pragma once

#include <memory>
#include <string_view>

#include "generators/math_question_generator.h"

namespace qinghe {

/// The three level names, compared byte for byte in this order by level selection.
inline constexpr std::string_view LEVEL_PRIMARY = "小学";
inline constexpr std::string_view LEVEL_MIDDLE = "初中";
inline constexpr std::string_view LEVEL_HIGH = "高中";

/// True when `name` is exactly one of the three level names (no trimming here).
bool isLevelName(std::string_view name);

/// A new generator of the level `name`, or null when `name` is no level name.
std::unique_ptr<MathQuestionGenerator> createGenerator(std::string_view name);

}  // namespace qinghe
