#include "generators/primary_question_generator.h"

#include <array>
#include <cassert>
#include <cstddef>

#include "generators/question_text.h"
#include "generators/random_source.h"

namespace qinghe {

int PrimaryQuestionGenerator::randomNumber(int min, int max) { return randomInRange(min, max); }

std::string PrimaryQuestionGenerator::generateQuestion() {
  const int operandCount = randomNumber(2, 5);
  std::array<int, MAX_OPERANDS> operands{};
  std::array<char, MAX_OPERANDS - 1> operators{};
  std::size_t count = 0;
  operands[count++] = randomNumber(1, 100);

  for (int step = 1; step < operandCount; ++step) {
    const int opType = randomNumber(0, 3);
    if (opType == 3) {
      // An exact division: the number that stands last becomes divisor × quotient.
      const int next = randomNumber(1, 10);
      const int result = randomNumber(1, 10);
      operands[count - 1] = next * result;
      operands[count] = next;
    } else if (opType == 1) {
      // The right operand of "-" never exceeds the number directly before it.
      operands[count] = randomNumber(1, operands[count - 1]);
    } else {
      operands[count] = randomNumber(1, 100);
    }
    operators[count - 1] = operatorChar(opType);
    ++count;
  }
  return buildExpression(std::span<const int>(operands.data(), count),
                         std::span<const char>(operators.data(), count - 1));
}

std::string PrimaryQuestionGenerator::buildExpression(std::span<const int> operands, std::span<const char> operators) {
  assert(operands.size() >= 2 && operands.size() <= MAX_OPERANDS && operators.size() + 1 == operands.size());
  const int n = static_cast<int>(operands.size());
  // The bracket never opens before the first operand. Three operands bracket
  // the last two; with four and more "(" opens before operand 1 to n - 2 and ")"
  // closes after a later one, but after the last only when the pair opens
  // right before the last-but-one.
  int l = NO_BRACKET;
  int r = NO_BRACKET;
  if (n == 3) {
    l = 1;
    r = 2;
  } else if (n >= 4) {
    l = 1 + drawRandom() % (n - 2);
    const int range = n - 2 - l;
    if (range == 0) {
      r = l + 1;
    } else {
      // Drawn even when range is 1 and the draw cannot change r: the sequence of
      // draws, and so every later question, depends on it.
      r = l + 1 + drawRandom() % range;
    }
  }
  std::array<Term, MAX_OPERANDS> terms{};
  for (std::size_t i = 0; i < operands.size(); ++i) terms[i] = Term{TermKind::Plain, operands[i]};
  return writeQuestion(std::span<const Term>(terms.data(), operands.size()), operators, l, r);
}

}  // namespace qinghe
