#include "papers/paper_assembly.h"

#include "generators/question_text.h"
#include "generators/random_source.h"
#include "levels/level.h"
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
  // Written as every question is, so that a fallback question and the same
  // text from a generator are one text.
  TermKind left = TermKind::Sine;
  if (level == LEVEL_PRIMARY) left = TermKind::Plain;
  if (level == LEVEL_MIDDLE) left = TermKind::Square;
  const Term terms[] = {{left, a}, {TermKind::Plain, b}};
  const char ops[] = {'+'};
  return writeQuestion(terms, ops, NO_BRACKET, NO_BRACKET);
}

namespace {

// Draws `needed` questions new to `history` and hands each to `take`, in order:
// first up to needed * 10 candidates from `generator`, then fallback questions
// of `level`, each from two drawRandom() draws (the first gives the right
// number). A candidate that is known, or that divides by zero and so has no
// value, is passed over, and its attempt counts all the same. Every question
// taken goes into `history` at once, so a question new to the history is new
// to the paper too. Returns how many were taken: fewer than `needed` only when
// every fallback question of the level is in `history`.
template <class Take>
int drawNewQuestions(int needed, std::string_view level, MathQuestionGenerator& generator, QuestionSet& history,
                     Take take) {
  int taken = 0;
  const int MAX_ATTEMPTS = needed * 10;
  for (int attempts = 0; taken < needed && attempts < MAX_ATTEMPTS; ++attempts) {
    std::string question = generator.generateQuestion();
    if (!dividesByZero(question) && history.insert(question)) {
      take(std::move(question));
      ++taken;
    }
  }
  if (taken == needed) return taken;

  // Once every fallback question of the level is known no draw can fill the
  // paper, so the loop stops there instead of drawing forever. Counted only
  // here, because the generator loop may have accepted texts of fallback form.
  // A fallback question only adds, so it never divides by zero.
  int unused = unusedFallbackCount(level, history);
  while (taken < needed && unused > 0) {
    const int b = drawRandom() % FALLBACK_RANGE + FALLBACK_MIN_NUMBER;
    const int a = drawRandom() % FALLBACK_RANGE + FALLBACK_MIN_NUMBER;
    std::string question = fallbackQuestion(level, a, b);
    if (history.insert(question)) {
      take(std::move(question));
      ++taken;
      --unused;
    }
  }
  return taken;
}

}  // namespace

std::vector<std::string> assemblePaper(int count, std::string_view level, MathQuestionGenerator& generator,
                                       QuestionSet& history) {
  std::vector<std::string> questions;
  drawNewQuestions(count, level, generator, history,
                   [&questions](std::string question) { questions.push_back(std::move(question)); });
  return questions;
}

int replaceTakenQuestions(std::vector<std::string>& questions, const QuestionSet& taken, std::string_view level,
                          MathQuestionGenerator& generator, QuestionSet& history) {
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    if (taken.contains(questions[i])) places.push_back(i);
  }
  if (places.empty()) return 0;
  std::size_t filled = 0;
  drawNewQuestions(static_cast<int>(places.size()), level, generator, history,
                   [&](std::string question) { questions[places[filled++]] = std::move(question); });
  // Places left without a replacement leave the paper, from the back so that
  // the places before stay where they are.
  for (std::size_t i = places.size(); i-- > filled;) {
    questions.erase(questions.begin() + static_cast<std::ptrdiff_t>(places[i]));
  }
  return static_cast<int>(places.size());
}

}  // namespace qinghe
