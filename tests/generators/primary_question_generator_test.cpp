/*
 * Checks the questions of PrimaryQuestionGenerator, whose operands depend on each other: a
 * subtraction must not go below zero and a division must come out even. Fixed scripts of draws
 * show the exact text for each special case, and seeded questions, parsed back from their text,
 * show that the bounds hold and are reached. Both tests also count the draws, because a division
 * takes one more than the other operators.
 */
#include "generators/primary_question_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "generators/question_parse.h"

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

TEST(PrimaryQuestionGeneratorTest, BuildsTheTextOfScriptedDrawsAndTakesExactlyThose) {
  // A script gives the operand count, the first operand, then an operator and its operand in turn,
  // and last the bracket draws. A subtraction draws from 1 to the number before it. A division
  // draws divisor and quotient, each 1 to 10, and writes their product over the number before it:
  // in the fourth case 30 becomes 6 * 2 = 12, then the divisor 6 itself becomes 4 * 5 = 20.
  const std::vector<ScriptedCase> cases = {
      {"two operands, no bracket", {pick(2, 5, 2), pick(1, 100, 37), pick(0, 3, 1), pick(1, 37, 12)}, "37 - 12"},
      {"three operands bracket the last two",
       {pick(2, 5, 3), pick(1, 100, 8), pick(0, 3, 2), pick(1, 100, 45), pick(0, 3, 1), pick(1, 45, 9)},
       "8 * (45 - 9)"},
      {"division replaces the number before it; bracket (1, 3)",
       {pick(2, 5, 5), pick(1, 100, 7), pick(0, 3, 0), pick(1, 100, 63), pick(0, 3, 3), pick(1, 10, 4), pick(1, 10, 9),
        pick(0, 3, 1), pick(1, 4, 2), pick(0, 3, 2), pick(1, 100, 15), mod(3, 0), mod(2, 1)},
       "7 + (36 / 4 - 2) * 15"},
      {"two divisions in a row, the first operand replaced",
       {pick(2, 5, 3), pick(1, 100, 30), pick(0, 3, 3), pick(1, 10, 6), pick(1, 10, 2), pick(0, 3, 3), pick(1, 10, 4),
        pick(1, 10, 5)},
       "12 / (20 / 4)"},
      {"bracket opening before the last-but-one takes one draw only",
       {pick(2, 5, 5), pick(1, 100, 50), pick(0, 3, 1), pick(1, 50, 2), pick(0, 3, 2), pick(1, 100, 9), pick(0, 3, 0),
        pick(1, 100, 18), pick(0, 3, 3), pick(1, 10, 10), pick(1, 10, 9), mod(3, 2)},
       "50 - 2 * 9 + (90 / 10)"},
      {"subtraction from 1 gives 1 whatever the draw", {pick(2, 5, 2), pick(1, 100, 1), pick(0, 3, 1), 12345}, "1 - 1"},
      {"the second bracket draw is made when it cannot change r",
       {pick(2, 5, 4), pick(1, 100, 5), pick(0, 3, 0), pick(1, 100, 6), pick(0, 3, 2), pick(1, 100, 7), pick(0, 3, 1),
        pick(1, 7, 3), mod(2, 0), 999},
       "5 + (6 * 7) - 3"},
  };
  expectScriptedCases<PrimaryQuestionGenerator>(cases);
}

// Over many seeded questions, read back from the text: the bracket pairs of each
// operand count, the bounds of operands, divisors and subtractions, and the
// number of draws each question took.
TEST(PrimaryQuestionGeneratorTest, SeededQuestionsKeepTheirBounds) {
  // No pair opens at position 0, and three operands have a single possible pair, which is why they
  // take no bracket draw.
  const std::map<int, std::set<std::pair<int, int>>> possiblePairs = {
      {2, {{-1, -1}}}, {3, {{1, 2}}}, {4, {{1, 2}, {2, 3}}}, {5, {{1, 2}, {1, 3}, {2, 3}, {3, 4}}}};
  std::map<int, std::set<std::pair<int, int>>> seenPairs;
  // The start values lie outside 1 to 100 on the far side, so the first operand seen replaces both
  // the minimum and the maximum.
  int minOperand = 1000, maxOperand = 0, maxDivisor = 0;
  bool sawDividendAfterSlash = false;

  PrimaryQuestionGenerator generator;
  for (unsigned seed : testing::SEEDS) {
    forSeededQuestions(generator, seed, testing::QUESTIONS_PER_SEED, [&](const std::string& text, std::size_t taken) {
      const ParsedQuestion q = parseQuestion(text);
      ASSERT_TRUE(q.error == nullptr) << q.error << ": " << text;
      const int n = q.termCount;
      ASSERT_TRUE(n >= 2 && n <= 5) << text;
      seenPairs[n].insert({q.open, q.close});
      for (const auto& term : std::span(q.terms, n)) {
        ASSERT_EQ(term.kind, ParsedKind::Plain) << text;
        ASSERT_TRUE(term.number >= 1 && term.number <= 100) << text;
        minOperand = std::min(minOperand, term.number);
        maxOperand = std::max(maxOperand, term.number);
      }
      for (int k = 0; k + 1 < n; ++k) {
        const int left = q.terms[k].number;
        const int right = q.terms[k + 1].number;
        // A later "/" turns this right operand into its own dividend.
        const bool rightReplaced = k + 2 < n && q.operators[k + 1] == '/';
        // The bound held when the operand was drawn, but a following division may since have
        // overwritten it with a larger product, so the pair can be judged only if that did not
        // happen. In "12 / (20 / 4)" the pair 12 and 20 is skipped, while 20 and 4 is checked.
        if (q.operators[k] == '-' && !rightReplaced) {
          ASSERT_LE(right, left) << text;
        }
        if (q.operators[k] == '/' && !rightReplaced) {
          ASSERT_LE(right, 10) << text;
          ASSERT_EQ(left % right, 0) << text;
          ASSERT_LE(left / right, 10) << text;
          maxDivisor = std::max(maxDivisor, right);
        }
        // A drawn divisor is at most 10, so a larger number here proves that the next division
        // replaced it.
        if (q.operators[k] == '/' && rightReplaced && right > 10) sawDividendAfterSlash = true;
      }
      // A question of n operands fills n - 1 operator slots; the slots after them are never
      // written and must not be counted.
      const int divisions = static_cast<int>(std::count(q.operators, q.operators + n - 1, '/'));
      // "7 + (36 / 4 - 2) * 15" has n = 5, one division and an opening at 1, so it takes 10 + 1 +
      // 2 = 13 draws.
      const int bracketDraws = n < 4 ? 0 : (q.open == n - 2 ? 1 : 2);
      ASSERT_EQ(taken, static_cast<std::size_t>(2 * n + divisions + bracketDraws)) << text;
    });
  }
  EXPECT_EQ(seenPairs, possiblePairs);
  // The checks inside the loop would also pass for a generator with narrower ranges; these ask
  // that both ends were really reached.
  EXPECT_EQ(minOperand, 1);
  EXPECT_EQ(maxOperand, 100);
  EXPECT_EQ(maxDivisor, 10);
  EXPECT_TRUE(sawDividendAfterSlash);
}

}  // namespace
}  // namespace qinghe
