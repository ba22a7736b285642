#include "generators/middle_question_generator.h"

#include <array>
#include <cstddef>

#include "generators/random_source.h"
#include "generators/term_text.h"

namespace qinghe {

namespace {
constexpr std::size_t MAX_TERMS = 5;
// The longest text: every term as long as one can be (√100, 6 bytes), the
// operators with their blanks and the bracket pair.
constexpr std::size_t MAX_TEXT_BYTES = MAX_TERMS * 6 + (MAX_TERMS - 1) * OPERATOR_BYTES + 2;
static_assert(QuestionTextBuffer::fitsOnStack(MAX_TEXT_BYTES));
}  // namespace

int MiddleQuestionGenerator::randomNumber(int min, int max) { return min + drawRandom() % (max - min + 1); }

std::string MiddleQuestionGenerator::generateQuestion() {
  const int operandCount = randomNumber(2, 5);

  // Terms are kept as form and number and written only once, into the result.
  std::array<Term, MAX_TERMS> items{};
  bool hasSquareOrRoot = false;
  for (int i = 0; i < operandCount; ++i) {
    const int opType = randomNumber(0, 2);
    const bool isLast = i == operandCount - 1;
    // Either kind of term takes one number draw; only its kind depends on opType.
    const bool isSquareOrRoot = !hasSquareOrRoot && (isLast || opType > 0);
    // Only 1 gives a square; 2, and 0 where the last position is forced, a root.
    const TermKind squareOrRoot = opType == 1 ? TermKind::Square : TermKind::SquareRoot;
    items[static_cast<std::size_t>(i)] = Term{isSquareOrRoot ? squareOrRoot : TermKind::Plain, randomNumber(1, 100)};
    hasSquareOrRoot = hasSquareOrRoot || isSquareOrRoot;
  }

  std::array<char, MAX_TERMS - 1> ops{};
  for (int i = 0; i + 1 < operandCount; ++i) ops[static_cast<std::size_t>(i)] = operatorChar(randomNumber(0, 3));

  // The plain terms, in ascending order: the positions "(" may open before.
  std::array<int, MAX_TERMS> validIdx{};
  const int validCount =
      collectEligiblePositions(items, operandCount, [](TermKind kind) { return kind == TermKind::Plain; }, validIdx);

  const bool hasBracket = validCount > 1;
  int l = 0;
  int r = 0;
  if (hasBracket) {
    // "(" opens before any plain term but the last plain one; the draw is made
    // even when the modulus is 1.
    l = validIdx[static_cast<std::size_t>(drawRandom() % (validCount - 1))];
    // Deliberately the count of plain terms minus the position l (not minus its
    // index in validIdx): this fixes how far ")" can reach, operandCount - 2 - l.
    const int range = validCount - l - 1;
    if (range == 0) {
      r = l + 1;
    } else {
      r = l + 1 + drawRandom() % range;
    }
  }

  QuestionTextBuffer buffer(MAX_TEXT_BYTES);
  char* at = buffer.begin();
  for (int i = 0; i < operandCount; ++i) {
    at = writeCharIf(at, '(', hasBracket && i == l);
    at = writeTerm(at, items[static_cast<std::size_t>(i)]);
    at = writeCharIf(at, ')', hasBracket && i == r);
    if (i < operandCount - 1) at = writeOperator(at, ops[static_cast<std::size_t>(i)]);
  }
  return buffer.text(at);
}

}  // namespace qinghe
