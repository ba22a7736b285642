#include "generators/primary_question_generator.h"

#include <array>
#include <cstddef>

#include "generators/random_source.h"
#include "generators/term_text.h"

namespace qinghe {

namespace {
constexpr std::size_t MAX_OPERANDS = 5;

// The longest text that `operands` operands can give: every number at its
// longest, the operators with their blanks and the bracket pair.
constexpr std::size_t maxTextBytes(std::size_t operands) {
  return operands * MAX_NUMBER_BYTES + (operands - 1) * OPERATOR_BYTES + 2;
}
static_assert(QuestionTextBuffer::fitsOnStack(maxTextBytes(MAX_OPERANDS)));
}  // namespace

int PrimaryQuestionGenerator::randomNumber(int min, int max) { return min + drawRandom() % (max - min + 1); }

std::string PrimaryQuestionGenerator::generateQuestion() {
  const int operandCount = randomNumber(2, 5);
  // At most five operands and four operators: kept on the stack, in call order.
  std::array<int, MAX_OPERANDS> operands{};
  std::array<char, MAX_OPERANDS - 1> operators{};
  std::size_t count = 0;
  operands[count++] = randomNumber(1, 100);

  for (int step = 1; step < operandCount; ++step) {
    const int opType = randomNumber(0, 3);
    const int prev = operands[count - 1];
    if (opType == 3) {
      // An exact division: the number that stands last becomes divisor × quotient.
      const int next = randomNumber(1, 10);
      const int result = randomNumber(1, 10);
      operands[count - 1] = next * result;
      operands[count] = next;
    } else {
      // "+" and "*" draw from 1 to 100, and the right operand of "-" never exceeds
      // the number directly before it. One draw with the bound chosen, rather
      // than a branch per operator, since the operators are random.
      operands[count] = randomNumber(1, opType == 1 ? prev : 100);
    }
    operators[count - 1] = operatorChar(opType);
    ++count;
  }
  return buildExpression(std::span<const int>(operands.data(), count), std::span<const char>(operators.data(), count - 1));
}

std::string PrimaryQuestionGenerator::buildExpression(std::span<const int> operands, std::span<const char> operators) {
  const std::size_t n = operands.size();
  QuestionTextBuffer buffer(maxTextBytes(n));
  char* at = buffer.begin();
  if (n == 2) {
    at = writeNumber(at, operands[0]);
    at = writeOperator(at, operators[0]);
    at = writeNumber(at, operands[1]);
    return buffer.text(at);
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

  at = writeNumber(at, operands[0]);
  for (std::size_t i = 1; i < n; ++i) {
    at = writeOperator(at, operators[i - 1]);
    at = writeCharIf(at, '(', i == l);
    at = writeNumber(at, operands[i]);
    at = writeCharIf(at, ')', i == r);
  }
  return buffer.text(at);
}

}  // namespace qinghe
