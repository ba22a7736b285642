#include "papers/paper_assembly.h"

#include "content/content_options.h"
#include "generators/question_text.h"
#include "generators/random_source.h"
#include "levels/level.h"
#include "values/question_value.h"

namespace qinghe {

namespace {

constexpr int FALLBACK_RANGE = FALLBACK_MAX_NUMBER - FALLBACK_MIN_NUMBER + 1;

// How many fallback questions of `level` with the operator `op` meet
// `options` and are not yet in `history`.
int unusedFallbackCount(std::string_view level, char op, const ContentOptions& options, const QuestionSet& history) {
  int unused = 0;
  for (int a = FALLBACK_MIN_NUMBER; a <= FALLBACK_MAX_NUMBER; ++a) {
    for (int b = FALLBACK_MIN_NUMBER; b <= FALLBACK_MAX_NUMBER; ++b) {
      const std::string question = fallbackQuestion(level, a, b, op);
      if (!history.contains(question) && meetsContentOptions(question, options)) ++unused;
    }
  }
  return unused;
}

}  // namespace

std::string fallbackQuestion(std::string_view level, int a, int b, char op) {
  // Written as every question is, so that a fallback question and the same
  // text from a generator are one text.
  TermKind left = TermKind::Sine;
  if (level == LEVEL_PRIMARY) left = TermKind::Plain;
  if (level == LEVEL_MIDDLE) left = TermKind::Square;
  const Term terms[] = {{left, a}, {TermKind::Plain, b}};
  const char ops[] = {op};
  return writeQuestion(terms, ops, NO_BRACKET, NO_BRACKET);
}

char fallbackOperator(const ContentOptions& options) {
  return options.operations.empty() ? '+' : options.operations.front();
}

int attemptsPerQuestion(const ContentOptions& options) {
  return options.any() ? ATTEMPTS_PER_QUESTION_WITH_OPTIONS : ATTEMPTS_PER_QUESTION;
}

bool optionsSuitLevel(std::string_view level, const ContentOptions& options) {
  // Every question of the upper level holds one sine, cosine or tangent of a
  // whole number from 1 to 100, which in radians is transcendental: never a
  // whole number, and the question's value is rational only when an exact
  // zero multiplies it away, as in "(3 - 3) * sin(5)".
  const bool asksRational = options.wholeSteps || options.rationalAnswers;
  return !(asksRational && !options.degrees && level != LEVEL_PRIMARY && level != LEVEL_MIDDLE);
}

namespace {

// Draws `needed` questions new to `history` that meet `options` and hands
// each to `take`, in order: first up to needed * attemptsPerQuestion(options)
// candidates from `generator`, then fallback questions of `level` with the
// operator fallbackOperator(options), each from two drawRandom() draws (the
// first gives the right number). A candidate that is known, that divides by
// zero and so has no value, or that does not meet `options` is passed over,
// and its attempt counts all the same. Every question taken goes into
// `history` at once, so a question new to the history is new to the paper
// too. Returns how many were taken: fewer than `needed` only when every
// fallback question of the level that meets `options` is in `history`.
template <class Take>
int drawNewQuestions(int needed, std::string_view level, MathQuestionGenerator& generator, QuestionSet& history,
                     const ContentOptions& options, Take take) {
  int taken = 0;
  const int MAX_ATTEMPTS = needed * attemptsPerQuestion(options);
  for (int attempts = 0; taken < needed && attempts < MAX_ATTEMPTS; ++attempts) {
    std::string question = generator.generateQuestion();
    // The history is asked first: a known text costs no evaluation.
    if (!history.contains(question) && !dividesByZero(question) && meetsContentOptions(question, options)) {
      history.insert(question);
      take(std::move(question));
      ++taken;
    }
  }
  if (taken == needed) return taken;

  // Once every fallback question of the level that meets the options is known
  // no draw can fill the paper, so the loop stops there instead of drawing
  // forever. Counted only here, because the generator loop may have accepted
  // texts of fallback form, and because under options it evaluates all of
  // them. A fallback question never divides by zero: its divisor is 1 to 100.
  const char op = fallbackOperator(options);
  int unused = unusedFallbackCount(level, op, options, history);
  while (taken < needed && unused > 0) {
    const int b = drawRandom() % FALLBACK_RANGE + FALLBACK_MIN_NUMBER;
    const int a = drawRandom() % FALLBACK_RANGE + FALLBACK_MIN_NUMBER;
    std::string question = fallbackQuestion(level, a, b, op);
    if (!history.contains(question) && meetsContentOptions(question, options)) {
      history.insert(question);
      take(std::move(question));
      ++taken;
      --unused;
    }
  }
  return taken;
}

}  // namespace

std::vector<std::string> assemblePaper(int count, std::string_view level, MathQuestionGenerator& generator,
                                       QuestionSet& history, const ContentOptions& options) {
  std::vector<std::string> questions;
  drawNewQuestions(count, level, generator, history, options,
                   [&questions](std::string question) { questions.push_back(std::move(question)); });
  return questions;
}

int replaceTakenQuestions(std::vector<std::string>& questions, const QuestionSet& taken, std::string_view level,
                          MathQuestionGenerator& generator, QuestionSet& history, const ContentOptions& options) {
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    if (taken.contains(questions[i])) places.push_back(i);
  }
  if (places.empty()) return 0;
  std::size_t filled = 0;
  drawNewQuestions(static_cast<int>(places.size()), level, generator, history, options,
                   [&](std::string question) { questions[places[filled++]] = std::move(question); });
  // Places left without a replacement leave the paper, from the back so that
  // the places before stay where they are.
  for (std::size_t i = places.size(); i-- > filled;) {
    questions.erase(questions.begin() + static_cast<std::ptrdiff_t>(places[i]));
  }
  return static_cast<int>(places.size());
}

}  // namespace qinghe
