#include "generators/high_question_generator.h"

#include <array>
#include <cstddef>

#include "generators/question_text.h"
#include "generators/random_source.h"

namespace qinghe {

namespace {
constexpr std::size_t MAX_TERMS = 5;

// The trigonometric form by trigType: 0 sine, 1 cosine, 2 tangent.
constexpr TermKind TRIGONOMETRIC_KINDS[] = {TermKind::Sine, TermKind::Cosine, TermKind::Tangent};

// The form of any other term by opType: 1 square, 2 square root, 0 and 3 to 5 plain.
TermKind otherKind(int opType) {
  if (opType == 1) return TermKind::Square;
  if (opType == 2) return TermKind::SquareRoot;
  return TermKind::Plain;
}
}  // namespace

int HighQuestionGenerator::randomNumber(int min, int max) { return randomInRange(min, max); }

std::string HighQuestionGenerator::generateQuestion() {
  const int operandCount = randomNumber(2, 5);
  const auto terms = static_cast<std::size_t>(operandCount);

  std::array<Term, MAX_TERMS> items{};
  bool hasTrigonometry = false;
  for (std::size_t i = 0; i < terms; ++i) {
    const int opType = randomNumber(0, 5);
    const bool isLast = i == terms - 1;
    // Squares and roots may stand anywhere beside the trigonometric term.
    TermKind kind = otherKind(opType);
    if (!hasTrigonometry && (isLast || opType > 2)) {
      kind = TRIGONOMETRIC_KINDS[randomNumber(0, 2)];
      hasTrigonometry = true;
    }
    items[i] = Term{kind, randomNumber(1, 100)};
  }

  std::array<char, MAX_TERMS - 1> ops{};
  drawOperators(std::span<char>(ops.data(), terms - 1));

  // Every position but the trigonometric term's may carry a bracket end.
  std::array<int, MAX_TERMS> validIdx{};
  const std::span<const Term> questionTerms(items.data(), terms);
  const int validCount = eligiblePositions(
      questionTerms, [](TermKind kind) { return !isTrigonometric(kind); }, validIdx);

  int l = NO_BRACKET;
  int r = NO_BRACKET;
  if (validCount > 1) {
    const int idx1 = drawRandom() % validCount;
    // Drawn until it differs from idx1, so any two eligible positions can pair.
    int idx2 = drawRandom() % validCount;
    while (idx2 == idx1) idx2 = drawRandom() % validCount;
    const int first = validIdx[static_cast<std::size_t>(idx1)];
    const int second = validIdx[static_cast<std::size_t>(idx2)];
    l = first < second ? first : second;
    r = first < second ? second : first;
  }
  return writeQuestion(questionTerms, std::span<const char>(ops.data(), terms - 1), l, r);
}

}  // namespace qinghe
