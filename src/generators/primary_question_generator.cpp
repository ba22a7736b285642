#include "generators/primary_question_generator.h"

#include <cstddef>

#include "generators/random_source.h"
#include "generators/term_text.h"

namespace qinghe {

namespace {
// Longest text: five three-digit operands, four operators with their blanks and
// the bracket pair.
constexpr std::size_t MAX_TEXT_BYTES = 5 * 3 + 4 * 3 + 2;
}  // namespace

int PrimaryQuestionGenerator::randomNumber(int min, int max) { return min + drawRandom() % (max - min + 1); }

std::string PrimaryQuestionGenerator::generateQuestion() {
  const int operandCount = randomNumber(2, 5);
  std::vector<int> operands;
  std::vector<char> operators;
  operands.reserve(static_cast<std::size_t>(operandCount));
  operators.reserve(static_cast<std::size_t>(operandCount - 1));
  operands.push_back(randomNumber(1, 100));

  for (int step = 1; step < operandCount; ++step) {
    const int opType = randomNumber(0, 3);
    const int prev = operands.back();
    switch (opType) {
      case 0:
        operands.push_back(randomNumber(1, 100));
        break;
      case 1:
        // The right operand never exceeds the number directly before the "-".
        operands.push_back(randomNumber(1, prev));
        break;
      case 2:
        operands.push_back(randomNumber(1, 100));
        break;
      default: {
        // An exact division: the number that stands last becomes divisor × quotient.
        const int next = randomNumber(1, 10);
        const int result = randomNumber(1, 10);
        operands.back() = next * result;
        operands.push_back(next);
        break;
      }
    }
    operators.push_back(operatorChar(opType));
  }
  return buildExpression(operands, operators);
}

std::string PrimaryQuestionGenerator::buildExpression(const std::vector<int>& operands,
                                                      const std::vector<char>& operators) {
  const std::size_t n = operands.size();
  std::string expression;
  expression.reserve(MAX_TEXT_BYTES);
  if (n == 2) {
    appendNumber(expression, operands[0]);
    appendOperator(expression, operators[0]);
    appendNumber(expression, operands[1]);
    return expression;
  }

  // The bracket never opens before the first operand. With four operands and more
  // "(" opens before operand 1 to n - 2 and ")" closes after a later one, but
  // after the last only when the pair opens right before the last-but-one.
  std::size_t l = 1;
  std::size_t r = 2;
  if (n >= 4) {
    l = 1 + static_cast<std::size_t>(drawRandom()) % (n - 2);
    const std::size_t maxR = n - 2;
    const std::size_t range = maxR - l;
    if (range == 0) {
      r = l + 1;
    } else {
      // Drawn even when range is 1 and the draw cannot change r: the sequence of
      // draws, and so every later question, depends on it.
      r = l + 1 + static_cast<std::size_t>(drawRandom()) % range;
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    if (i == l) expression.push_back('(');
    appendNumber(expression, operands[i]);
    if (i == r) expression.push_back(')');
    if (i + 1 < n) appendOperator(expression, operators[i]);
  }
  return expression;
}

}  // namespace qinghe
