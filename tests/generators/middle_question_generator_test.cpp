/*
 * Checks the questions of MiddleQuestionGenerator in two ways: fixed scripts of draws must give
 * fixed texts, and many seeded questions, parsed back from their text, must keep the rules on
 * terms and brackets. Both ways also pin the number of draws a question takes. The seeded test
 * gathers what it saw over all seeds and compares it at the end, so it shows that nothing outside
 * the rules occurs and that everything they allow does occur.
 */
#include "generators/middle_question_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "generators/question_parse.h"
#include "generators/random_source.h"

namespace qinghe {
namespace {

using testing::expectScriptedCases;
using testing::forSeededQuestions;
using testing::mod;
using testing::ParsedKind;
using testing::ParsedQuestion;
using testing::parseQuestion;
using testing::pick;
using testing::ScriptedCase;

TEST(MiddleQuestionGeneratorTest, BuildsTheTextOfScriptedDrawsAndTakesExactlyThose) {
  // A script runs in this order: term count, then kind and number of each term, then the operators
  // (0 to 3 for + - * /), then the bracket draws. Kind 0 is plain, 1 a square and 2 a root; the
  // first non-zero kind wins, and later kinds are still drawn but ignored. In the last case mod(3,
  // 1) opens at position 1, then mod(2, 1) closes at 1 + 1 + 1 = 3, on the root.
  const std::vector<ScriptedCase> cases = {
      {"two terms, no bracket; the later kind draw has no effect",
       {pick(2, 5, 2), pick(0, 2, 1), pick(1, 100, 7), pick(0, 2, 2), pick(1, 100, 3), pick(0, 3, 2)},
       "7² * 3"},
      {"the last position is forced, kind 0 gives a root",
       {pick(2, 5, 2), pick(0, 2, 0), pick(1, 100, 15), pick(0, 2, 0), pick(1, 100, 36), pick(0, 3, 1)},
       "15 - √36"},
      {"root last; both bracket draws made with modulus 1",
       {pick(2, 5, 3), pick(0, 2, 0), pick(1, 100, 12), pick(0, 2, 0), pick(1, 100, 7), pick(0, 2, 0), pick(1, 100, 81),
        pick(0, 3, 0), pick(0, 3, 2), mod(1, 0), mod(1, 0)},
       "(12 + 7) * √81"},
      {"square first: range is 0, no second bracket draw",
       {pick(2, 5, 3), pick(0, 2, 1), pick(1, 100, 5), pick(0, 2, 0), pick(1, 100, 18), pick(0, 2, 2), pick(1, 100, 3),
        pick(0, 3, 1), pick(0, 3, 0), mod(1, 0)},
       "5² - (18 + 3)"},
      {"square in the middle, closed on by the bracket",
       {pick(2, 5, 3), pick(0, 2, 0), pick(1, 100, 4), pick(0, 2, 1), pick(1, 100, 9), pick(0, 2, 1), pick(1, 100, 6),
        pick(0, 3, 0), pick(0, 3, 1), mod(1, 0), mod(1, 0)},
       "(4 + 9²) - 6"},
      {"the bracket encloses the square",
       {pick(2, 5, 4), pick(0, 2, 0), pick(1, 100, 40), pick(0, 2, 1), pick(1, 100, 3), pick(0, 2, 2), pick(1, 100, 6),
        pick(0, 2, 0), pick(1, 100, 2), pick(0, 3, 0), pick(0, 3, 3), pick(0, 3, 1), mod(2, 0), mod(2, 1)},
       "(40 + 3² / 6) - 2"},
      {"l is a position from validIdx; range 0 closes after the last term",
       {pick(2, 5, 4), pick(0, 2, 1), pick(1, 100, 8), pick(0, 2, 2), pick(1, 100, 5), pick(0, 2, 0), pick(1, 100, 11),
        pick(0, 2, 1), pick(1, 100, 30), pick(0, 3, 0), pick(0, 3, 2), pick(0, 3, 1), mod(2, 1)},
       "8² + 5 * (11 - 30)"},
      {"the bracket closes right after the root",
       {pick(2, 5, 5), pick(0, 2, 0), pick(1, 100, 9), pick(0, 2, 0), pick(1, 100, 14), pick(0, 2, 0), pick(1, 100, 27),
        pick(0, 2, 2), pick(1, 100, 64), pick(0, 2, 1), pick(1, 100, 5), pick(0, 3, 2), pick(0, 3, 1), pick(0, 3, 0),
        pick(0, 3, 3), mod(3, 1), mod(2, 1)},
       "9 * (14 - 27 + √64) / 5"},
  };
  expectScriptedCases<MiddleQuestionGenerator>(cases);
}

using Pairs = std::set<std::pair<int, int>>;

// Over many seeded questions, read back from the text: one square-or-root term,
// the bracket pairs for each term count and its position, the bounds of every
// kind of term, and the number of draws each question took.
TEST(MiddleQuestionGeneratorTest, SeededQuestionsHaveOneSquareOrRootAndTheirBracketPairs) {
  // parseQuestion reports a text without brackets as -1 for both positions. The table below
  // follows two rules: no pair opens on the square-or-root term, and a pair reaches the last term
  // only when it opens on the last but one.
  const Pairs none = {{-1, -1}};
  // (term count, position of the square-or-root term) -> the pairs it allows.
  const std::map<std::pair<int, int>, Pairs> possiblePairs = {
      {{2, 0}, none},
      {{2, 1}, none},
      {{3, 0}, {{1, 2}}},
      {{3, 1}, {{0, 1}}},
      {{3, 2}, {{0, 1}}},
      {{4, 0}, {{1, 2}, {2, 3}}},
      {{4, 1}, {{0, 1}, {0, 2}, {2, 3}}},
      {{4, 2}, {{0, 1}, {0, 2}, {1, 2}}},
      {{4, 3}, {{0, 1}, {0, 2}, {1, 2}}},
      {{5, 0}, {{1, 2}, {1, 3}, {2, 3}, {3, 4}}},
      {{5, 1}, {{0, 1}, {0, 2}, {0, 3}, {2, 3}, {3, 4}}},
      {{5, 2}, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {3, 4}}},
      {{5, 3}, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
      {{5, 4}, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
  };
  std::map<std::pair<int, int>, Pairs> seenPairs;
  std::map<ParsedKind, std::pair<int, int>> numberRange;  // kind -> (min, max)

  MiddleQuestionGenerator generator;
  for (unsigned seed : testing::SEEDS) {
    forSeededQuestions(generator, seed, testing::QUESTIONS_PER_SEED, [&](const std::string& text, std::size_t taken) {
      const ParsedQuestion q = parseQuestion(text);
      // Must come first, because after an error the other fields may be only partly filled. A
      // failed ASSERT leaves just this lambda; forSeededQuestions sees the fatal failure and ends
      // the run of this seed.
      ASSERT_TRUE(q.error == nullptr) << q.error << ": " << text;
      const int n = q.termCount;
      ASSERT_TRUE(n >= 2 && n <= 5) << text;
      int special = -1;
      for (int i = 0; i < n; ++i) {
        const auto [kind, number] = q.terms[i];
        ASSERT_TRUE(kind == ParsedKind::Plain || kind == ParsedKind::Square || kind == ParsedKind::SquareRoot) << text;
        ASSERT_TRUE(number >= 1 && number <= 100) << text;
        if (kind != ParsedKind::Plain) {
          ASSERT_EQ(special, -1) << "two square-or-root terms in " << text;
          special = i;
        }
        // try_emplace leaves an existing entry alone, so the first number of a kind sets both ends
        // of its range and later ones can only widen it.
        auto [it, fresh] = numberRange.try_emplace(kind, number, number);
        if (!fresh) it->second = {std::min(it->second.first, number), std::max(it->second.second, number)};
      }
      ASSERT_NE(special, -1) << "no square-or-root term in " << text;
      seenPairs[{n, special}].insert({q.open, q.close});
      // A bracket opening on the last but one term has a single place to close, so it takes no
      // second draw. "5² - (18 + 3)" has n = 3 and open = 1, which gives 9 + 1 = 10 draws; "(12 +
      // 7) * √81" opens at 0 and takes 11.
      const int bracketDraws = n < 3 ? 0 : (q.open == n - 2 ? 1 : 2);
      ASSERT_EQ(taken, static_cast<std::size_t>(3 * n + bracketDraws)) << text;
    });
  }
  EXPECT_EQ(seenPairs, possiblePairs);
  const std::pair<int, int> fullRange{1, 100};
  for (ParsedKind kind : {ParsedKind::Plain, ParsedKind::Square, ParsedKind::SquareRoot}) {
    // A kind that never occurred is inserted here as {0, 0} by operator[], so it fails the
    // comparison as well.
    EXPECT_EQ(numberRange[kind], fullRange) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace qinghe
