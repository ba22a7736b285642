#pragma once

// A small reader of question texts for the generator tests: it takes a text apart
// into terms, operators and the bracket pair by its written form alone, so that
// the tests check what a user sees rather than re-running a generator; and the
// drivers that replay scripted draws and seeded runs through a generator.

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "generators/math_question_generator.h"
#include "generators/random_source.h"

namespace qinghe::testing {

/// The form of one written term, as the reader recognises it.
enum class ParsedKind { Plain, Square, SquareRoot, Sine, Cosine, Tangent };

/// One term of a parsed question: its form and its number.
struct ParsedTerm {
  ParsedKind kind;
  int number;
};

/// A question taken apart. `open` and `close` are the positions of the terms
/// directly after "(" and directly before ")", or -1 without a bracket pair.
/// `error` is null when the text is well formed, else it says what is wrong.
/// Fixed capacity and plain loops keep the many seeded runs quick in a Debug build.
struct ParsedQuestion {
  static constexpr int MAX_TERMS = 8;
  ParsedTerm terms[MAX_TERMS];
  char operators[MAX_TERMS];
  int termCount = 0;
  int open = -1;
  int close = -1;
  const char* error = nullptr;
};

namespace detail {

inline bool consume(const char*& at, const char* end, const char* prefix) {
  const char* p = at;
  for (; *prefix != '\0'; ++prefix, ++p) {
    if (p == end || *p != *prefix) return false;
  }
  at = p;
  return true;
}

// Reads a decimal number without sign or leading zero; false when none is there.
inline bool readNumber(const char*& at, const char* end, int& value) {
  if (at == end || *at < '1' || *at > '9') return false;
  value = 0;
  int digits = 0;
  for (; at != end && *at >= '0' && *at <= '9'; ++at) {
    if (++digits > 6) return false;
    value = value * 10 + (*at - '0');
  }
  return true;
}

}  // namespace detail

/// Reads `text` as term, blank, operator, blank, term, ...; a term may carry "("
/// before it or ")" after it, at most one of each in the whole text. Any other
/// shape (double or outer blanks, a sign, a leading zero, stray bytes) is an error.
inline ParsedQuestion parseQuestion(std::string_view text) {
  ParsedQuestion q;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (true) {
    if (q.termCount == ParsedQuestion::MAX_TERMS) return q.error = "too many terms", q;
    const int position = q.termCount;
    if (detail::consume(at, end, "(")) {
      if (q.open != -1) return q.error = "second opening bracket", q;
      q.open = position;
    }
    ParsedTerm term{ParsedKind::Plain, 0};
    bool ok = true;
    if (detail::consume(at, end, "sin(") || detail::consume(at, end, "cos(") || detail::consume(at, end, "tan(")) {
      term.kind = at[-4] == 's' ? ParsedKind::Sine : at[-4] == 'c' ? ParsedKind::Cosine : ParsedKind::Tangent;
      ok = detail::readNumber(at, end, term.number) && detail::consume(at, end, ")");
    } else if (detail::consume(at, end, "\xE2\x88\x9A")) {
      term.kind = ParsedKind::SquareRoot;
      ok = detail::readNumber(at, end, term.number);
    } else {
      ok = detail::readNumber(at, end, term.number);
      if (ok && detail::consume(at, end, "\xC2\xB2")) term.kind = ParsedKind::Square;
    }
    if (!ok) return q.error = "malformed term", q;
    if (detail::consume(at, end, ")")) {
      if (q.close != -1) return q.error = "second closing bracket", q;
      q.close = position;
    }
    q.terms[q.termCount++] = term;
    if (at == end) break;
    if (end - at < 4 || at[0] != ' ' || at[2] != ' ' || at[3] == ' ') return q.error = "bad blanks or stray bytes", q;
    if (at[1] != '+' && at[1] != '-' && at[1] != '*' && at[1] != '/') return q.error = "bad operator", q;
    q.operators[position] = at[1];
    at += 3;
  }
  if ((q.open == -1) != (q.close == -1)) return q.error = "unpaired bracket", q;
  if (q.open != -1 && q.open >= q.close) return q.error = "bracket encloses fewer than two terms", q;
  return q;
}

// Questions per seed in the seeded property runs: fewer under the sanitizers,
// which slow every call down many times.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int QUESTIONS_PER_SEED = 10000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int QUESTIONS_PER_SEED = 10000;
#else
inline constexpr int QUESTIONS_PER_SEED = 70000;
#endif
#else
inline constexpr int QUESTIONS_PER_SEED = 70000;
#endif

/// The seeds of the property runs.
inline constexpr unsigned SEEDS[] = {1u, 20240901u, 4000000007u};

/// Feeds `generator` with rand() values recorded after srand(seed) and calls
/// `check(text, drawsTaken)` for each of `questions` questions. The draws go
/// through ScriptedDraws so that the number each question took is known.
template <class Check>
void forSeededQuestions(MathQuestionGenerator& generator, unsigned seed, int questions, Check check) {
  constexpr std::size_t CHUNK = 1 << 16;
  // Far more than any question takes; a shortfall would show as an overrun.
  constexpr std::size_t MARGIN = 256;
  std::srand(seed);
  int made = 0;
  while (made < questions) {
    std::vector<int> draws(CHUNK);
    for (int& draw : draws) draw = std::rand();
    ScriptedDraws script(std::move(draws));
    while (made < questions && script.consumed() + MARGIN <= CHUNK) {
      const std::size_t before = script.consumed();
      const std::string text = generator.generateQuestion();
      ASSERT_EQ(script.overruns(), 0u) << text;
      check(text, script.consumed() - before);
      if (::testing::Test::HasFatalFailure()) return;  // one broken text is enough
      ++made;
    }
  }
}

// A raw draw that randomNumber(min, max) turns into `value`. It lies well past
// the span, so a wrong modulus shows.
inline int pick(int min, int max, int value) { return (value - min) + 3 * (max - min + 1); }
// A raw bracket draw that, taken modulo `modulus`, gives `value`.
inline int mod(int modulus, int value) { return value + 7 * modulus; }

/// One question built from scripted draws: what it shows, the raw draws, the text.
struct ScriptedCase {
  const char* what;
  std::vector<int> draws;
  const char* text;
};

/// Each case's draws give exactly its text, and the generator takes every draw
/// of the script and none more.
template <class Generator>
void expectScriptedCases(const std::vector<ScriptedCase>& cases) {
  for (const ScriptedCase& c : cases) {
    ScriptedDraws script(c.draws);
    Generator generator;
    EXPECT_EQ(generator.generateQuestion(), c.text) << c.what;
    EXPECT_TRUE(script.exactlyUsedUp()) << c.what << ": took " << script.consumed() << " of " << c.draws.size();
  }
}

}  // namespace qinghe::testing
