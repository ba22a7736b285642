#pragma once

#include <string>
#include <vector>

#include "generators/math_question_generator.h"

namespace qinghe {

/// Builds the questions of the level 初中. Created by level selection and asked
/// for candidates by paper assembly; holds no state of its own.
class MiddleQuestionGenerator : public MathQuestionGenerator {
 public:
  MiddleQuestionGenerator() = default;

  std::string generateQuestion() override;

  /// min + draw % (max - min + 1): exactly one draw, also when min == max.
  /// Requires min <= max.
  int randomNumber(int min, int max);
};

}  // namespace qinghe
