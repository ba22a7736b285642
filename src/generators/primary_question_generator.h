#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "generators/math_question_generator.h"

namespace qinghe {

/// Builds the questions of the level 小学. Created by level selection and asked
/// for candidates by paper assembly; holds no state of its own.
class PrimaryQuestionGenerator : public MathQuestionGenerator {
 public:
  PrimaryQuestionGenerator() = default;

  std::string generateQuestion() override;

  /// min + draw % (max - min + 1): exactly one draw, also when min == max.
  /// Requires min <= max.
  int randomNumber(int min, int max);
  /// The most operands a question has: generateQuestion draws two to five.
  static constexpr std::size_t MAX_OPERANDS = 5;

  /// Joins operands and operators into the question text, with the bracket pair
  /// for three operands and more. Requires operators.size() + 1 == operands.size()
  /// and two to MAX_OPERANDS operands, none negative. Takes the bracket draws
  /// itself (one or two from four operands on). A std::vector converts to
  /// either parameter.
  std::string buildExpression(std::span<const int> operands, std::span<const char> operators);
};

}  // namespace qinghe
