#include "papers/paper_assembly.h"

#include "generators/level.h"
#include "generators/random_source.h"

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
    if (!history.contains(question) && !generatedSet.contains(question)) {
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
    // also keeps the paper free of repeats.
    if (history.insert(question)) {
      questions.push_back(std::move(question));
      --unused;
    }
  }
  return questions;
}

int replaceTakenQuestions(std::vector<std::string>& questions, const QuestionSet& taken, std::string_view level,
                          MathQuestionGenerator& generator, QuestionSet& history) {
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    if (taken.contains(questions[i])) places.push_back(i);
  }
  const int takenCount = static_cast<int>(places.size());
  if (places.empty()) return 0;
  // Every question of the paper is in the history, so a question new to the
  // history is new to the paper too.
  std::size_t filled = 0;
  const int MAX_ATTEMPTS = takenCount * 10;
  for (int attempts = 0; filled < places.size() && attempts < MAX_ATTEMPTS; ++attempts) {
    std::string question = generator.generateQuestion();
    if (history.insert(question)) questions[places[filled++]] = std::move(question);
  }
  int unused = filled < places.size() ? unusedFallbackCount(level, history) : 0;
  while (filled < places.size() && unused > 0) {
    const int b = drawRandom() % FALLBACK_RANGE + FALLBACK_MIN_NUMBER;
    const int a = drawRandom() % FALLBACK_RANGE + FALLBACK_MIN_NUMBER;
    std::string question = fallbackQuestion(level, a, b);
    if (history.insert(question)) {
      questions[places[filled++]] = std::move(question);
      --unused;
    }
  }
  // Places left without a replacement leave the paper, from the back so that
  // the places before stay where they are.
  for (std::size_t i = places.size(); i-- > filled;) {
    questions.erase(questions.begin() + static_cast<std::ptrdiff_t>(places[i]));
  }
  return takenCount;
}

}  // namespace qinghe
