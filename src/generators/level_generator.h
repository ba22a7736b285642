#pragma once

#include <memory>
#include <string_view>

#include "generators/math_question_generator.h"
#include "levels/level.h"

namespace qinghe {

/// A new generator of the level `name`, or null when `name` is no level name.
std::unique_ptr<MathQuestionGenerator> createGenerator(std::string_view name);

}  // namespace qinghe
