#include "generators/middle_question_generator.h"

#include <array>
#include <cstddef>

#include "generators/question_text.h"
#include "generators/random_source.h"

namespace qinghe {

namespace {
constexpr std::size_t MAX_TERMS = 5;
}  // namespace

int MiddleQuestionGenerator::randomNumber(int min, int max) { return randomInRange(min, max); }

std::string MiddleQuestionGenerator::generateQuestion() {
  const int operandCount = randomNumber(2, 5);
  const auto terms = static_cast<std::size_t>(operandCount);

  std::array<Term, MAX_TERMS> items{};
  bool hasSquareOrRoot = false;
  for (std::size_t i = 0; i < terms; ++i) {
    const int opType = randomNumber(0, 2);
    const bool isLast = i == terms - 1;
    // The one square or root: 1 gives a square, 2 a root, and 0 a root too
    // where the last position is forced to take it.
    TermKind kind = TermKind::Plain;
    if (!hasSquareOrRoot && (opType > 0 || isLast)) {
      kind = opType == 1 ? TermKind::Square : TermKind::SquareRoot;
      hasSquareOrRoot = true;
    }
    items[i] = Term{kind, randomNumber(1, 100)};
  }

  std::array<char, MAX_TERMS - 1> ops{};
  drawOperators(std::span<char>(ops.data(), terms - 1));

  // The plain terms, in ascending order: the positions "(" may open before.
  std::array<int, MAX_TERMS> validIdx{};
  const std::span<const Term> questionTerms(items.data(), terms);
  const int validCount = eligiblePositions(
      questionTerms, [](TermKind kind) { return kind == TermKind::Plain; }, validIdx);

  int l = NO_BRACKET;
  int r = NO_BRACKET;
  if (validCount > 1) {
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
  return writeQuestion(questionTerms, std::span<const char>(ops.data(), terms - 1), l, r);
}

}  // namespace qinghe
