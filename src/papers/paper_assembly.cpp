#include "papers/paper_assembly.h"

#include "generators/level.h"
#include "generators/random_source.h"
#include "values/question_value.h"

namespace qinghe {

namespace {

constexpr int FALLBACK_RANGE = FALLBACK_MAX_NUMBER - FALLBACK_MIN_NUMBER + 1;

// How many fallback questions of `level` are not yet in `history`.
int unusedFallbackCount(std::string_view level, const QuestionSet& history) {
  int unused = 0;
  for (int a = FALLBACK_MIN_NUMBER; a <= FALLBACK_MAX_NUMBER; ++a) {
    for (int b = FALLBACK_MIN_NUMBER; b <= FALLBACK_MAX_NUMBER; ++b) {
      if (!history.contains(fallbackQuestion(level, a, b))) ++unused;
    }
  }
  return unused;
}

}  // namespace

std::string fallbackQuestion(std::string_view level, int a, int b) {
  if (level == LEVEL_PRIMARY) return std::to_string(a) + " + " + std::to_string(b);
  if (level == LEVEL_MIDDLE) return std::to_string(a) + "² + " + std::to_string(b);
  return "sin(" + std::to_string(a) + ") + " + std::to_string(b);
}

std::vector<std::string> assemblePaper(int count, std::string_view level, MathQuestionGenerator& generator,
                                       QuestionSet& history) {
  std::vector<std::string> questions;
  QuestionSet generatedSet;
  const int MAX_ATTEMPTS = count * 10;
  const auto paperIsShort = [&] { return static_cast<int>(questions.size()) < count; };

  for (int attempts = 0; paperIsShort() && attempts < MAX_ATTEMPTS; ++attempts) {
    std::string question = generator.generateQuestion();
    // A question that divides by zero has no value: it is passed over like a
    // repeat, and the attempt counts all the same.
    if (!history.contains(question) && !generatedSet.contains(question) && !dividesByZero(question)) {
      generatedSet.insert(question);
      history.insert(question);
      questions.push_back(std::move(question));
    }
  }
  if (!paperIsShort()) return questions;

  // Once every fallback question of the level is known no draw can fill the
  // paper, so the loop stops there instead of drawing forever. Counted only
  // here, because the generator loop may have accepted texts of fallback form.
  int unused = unusedFallbackCount(level, history);
  while (paperIsShort() && unused > 0) {
    const int b = drawRandom() % FALLBACK_RANGE + FALLBACK_MIN_NUMBER;
    const int a = drawRandom() % FALLBACK_RANGE + FALLBACK_MIN_NUMBER;
    std::string question = fallbackQuestion(level, a, b);
    // Every question of this paper is in the history already, so this one test
    // also keeps the paper free of repeats. A fallback question only adds, so
    // it never divides by zero.
    if (history.insert(question)) {
      questions.push_back(std::move(question));
      --unused;
    }
  }
  return questions;
}

}  // namespace qinghe
