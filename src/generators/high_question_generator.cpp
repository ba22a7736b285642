#include "generators/high_question_generator.h"

#include <array>
#include <cstddef>

#include "generators/random_source.h"
#include "generators/term_text.h"

namespace qinghe {

namespace {
constexpr std::size_t MAX_TERMS = 5;
// The longest text: every term as long as one can be (sin(100), 8 bytes), the
// operators with their blanks and the bracket pair.
constexpr std::size_t MAX_TEXT_BYTES = MAX_TERMS * 8 + (MAX_TERMS - 1) * OPERATOR_BYTES + 2;
static_assert(QuestionTextBuffer::fitsOnStack(MAX_TEXT_BYTES));

// The form by draw, looked up rather than branched on, since the draws are random.
// trigType: 0 sine, 1 cosine, 2 tangent.
constexpr TermKind TRIGONOMETRIC_KINDS[] = {TermKind::Sine, TermKind::Cosine, TermKind::Tangent};
// opType of any other term: 1 square, 2 square root, 0 and 3 to 5 plain.
constexpr TermKind OTHER_KINDS[] = {TermKind::Plain, TermKind::Square, TermKind::SquareRoot,
                                    TermKind::Plain, TermKind::Plain, TermKind::Plain};

bool isTrigonometric(TermKind kind) {
  return kind == TermKind::Sine || kind == TermKind::Cosine || kind == TermKind::Tangent;
}
}  // namespace

int HighQuestionGenerator::randomNumber(int min, int max) { return min + drawRandom() % (max - min + 1); }

std::string HighQuestionGenerator::generateQuestion() {
  const int operandCount = randomNumber(2, 5);

  // Terms are kept as form and number and written only once, into the result.
  std::array<Term, MAX_TERMS> items{};
  bool hasTrigonometry = false;
  for (int i = 0; i < operandCount; ++i) {
    const int opType = randomNumber(0, 5);
    const bool isLast = i == operandCount - 1;
    // Squares and roots may stand anywhere beside the trigonometric term.
    TermKind kind = OTHER_KINDS[opType];
    if (!hasTrigonometry && (isLast || opType > 2)) {
      const int trigType = randomNumber(0, 2);
      kind = TRIGONOMETRIC_KINDS[trigType];
      hasTrigonometry = true;
    }
    items[static_cast<std::size_t>(i)] = Term{kind, randomNumber(1, 100)};
  }

  std::array<char, MAX_TERMS - 1> ops{};
  for (int i = 0; i + 1 < operandCount; ++i) ops[static_cast<std::size_t>(i)] = operatorChar(randomNumber(0, 3));

  // Every position but the trigonometric term's may carry a bracket end.
  std::array<int, MAX_TERMS> validIdx{};
  const int validCount =
      collectEligiblePositions(items, operandCount, [](TermKind kind) { return !isTrigonometric(kind); }, validIdx);

  int l = -1;
  int r = -1;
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

  QuestionTextBuffer buffer(MAX_TEXT_BYTES);
  char* at = buffer.begin();
  for (int i = 0; i < operandCount; ++i) {
    at = writeCharIf(at, '(', i == l);
    at = writeTerm(at, items[static_cast<std::size_t>(i)]);
    at = writeCharIf(at, ')', i == r);
    if (i < operandCount - 1) at = writeOperator(at, ops[static_cast<std::size_t>(i)]);
  }
  return buffer.text(at);
}

}  // namespace qinghe
