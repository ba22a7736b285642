/*
 * Tests the question generator in two ways. Scripted draws pin down the exact text, so a change in
 * the order or meaning of a single draw shows up at once. Seeded questions are then parsed back
 * from their text, checked one by one and tallied by term count and trigonometric position. The
 * tallies are compared only after the last seed with everything the rules allow, so a forbidden
 * bracket pair fails, and so does an allowed one that never turned up.
 */
#include "generators/high_question_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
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

TEST(HighQuestionGeneratorTest, BuildsTheTextOfScriptedDrawsAndTakesExactlyThose) {
  // Draws run in this order: term count, then kind and number for each term (the trigonometric one
  // draws its function between them), then the operators from left to right, then idx1 and idx2
  // from three terms on. In the case where idx2 repeats, cos(60) stands at position 2, which
  // leaves positions 0, 1 and 3. Index 2 means position 3, the second 2 is rejected, and index 1
  // means position 1, so the brackets run from term 1 to term 3.
  const std::vector<ScriptedCase> cases = {
      {"the last position takes the trigonometric term whatever its kind draw",
       {pick(2, 5, 2), pick(0, 5, 1), pick(1, 100, 7), pick(0, 5, 1), pick(0, 2, 2), pick(1, 100, 60), pick(0, 3, 2)},
       "7² * tan(60)"},
      {"kind 3 to 5 after the trigonometric term gives a plain term",
       {pick(2, 5, 2), pick(0, 5, 3), pick(0, 2, 0), pick(1, 100, 30), pick(0, 5, 4), pick(1, 100, 45), pick(0, 3, 0)},
       "sin(30) + 45"},
      {"three terms, trigonometric in the middle: the pair encloses everything",
       {pick(2, 5, 3), pick(0, 5, 0), pick(1, 100, 12), pick(0, 5, 5), pick(0, 2, 1), pick(1, 100, 45), pick(0, 5, 2),
        pick(1, 100, 9), pick(0, 3, 0), pick(0, 3, 2), mod(2, 1), mod(2, 0)},
       "(12 + cos(45) * √9)"},
      {"idx2 equal to idx1 is drawn again",
       {pick(2, 5, 4), pick(0, 5, 0), pick(1, 100, 6), pick(0, 5, 2), pick(1, 100, 25), pick(0, 5, 4), pick(0, 2, 1),
        pick(1, 100, 60), pick(0, 5, 1), pick(1, 100, 2), pick(0, 3, 2), pick(0, 3, 1), pick(0, 3, 0), mod(3, 2),
        mod(3, 2), mod(3, 1)},
       "6 * (√25 - cos(60) + 2²)"},
      {"squares and roots repeat beside the trigonometric term",
       {pick(2, 5, 4), pick(0, 5, 2), pick(1, 100, 16), pick(0, 5, 1), pick(1, 100, 7), pick(0, 5, 3), pick(0, 2, 0),
        pick(1, 100, 30), pick(0, 5, 1), pick(1, 100, 3), pick(0, 3, 0), pick(0, 3, 2), pick(0, 3, 1), mod(3, 0),
        mod(3, 1)},
       "(√16 + 7²) * sin(30) - 3²"},
      {"trigonometric term first; indexes map through the eligible positions",
       {pick(2, 5, 5), pick(0, 5, 3), pick(0, 2, 2), pick(1, 100, 45), pick(0, 5, 2), pick(1, 100, 64), pick(0, 5, 0),
        pick(1, 100, 3), pick(0, 5, 1), pick(1, 100, 20), pick(0, 5, 5), pick(1, 100, 11), pick(0, 3, 0), pick(0, 3, 2),
        pick(0, 3, 1), pick(0, 3, 3), mod(4, 0), mod(4, 2)},
       "tan(45) + (√64 * 3 - 20²) / 11"},
  };
  expectScriptedCases<HighQuestionGenerator>(cases);
}

bool isTrigonometric(ParsedKind kind) {
  return kind == ParsedKind::Sine || kind == ParsedKind::Cosine || kind == ParsedKind::Tangent;
}

using Pairs = std::set<std::pair<int, int>>;

// The pairs a question of n terms can carry with its trigonometric term at
// `trig`: from four terms on, any two different positions other than it; with
// three, the two other positions; with two, none.
Pairs possiblePairs(int n, int trig) {
  // Matches the open and close positions expected from the parser for a text without brackets.
  if (n == 2) return {{-1, -1}};
  Pairs pairs;
  for (int l = 0; l < n; ++l) {
    // Starting at l + 1 stores each pair left position first, as open and close are read from the
    // text, whichever of idx1 and idx2 was the smaller. Four terms with trig at 2 give {0,1},
    // {0,3} and {1,3}.
    for (int r = l + 1; r < n; ++r) {
      if (l != trig && r != trig) pairs.insert({l, r});
    }
  }
  return pairs;
}

// Over many seeded questions, read back from the text: one trigonometric term,
// the bracket pairs for each term count and its position, the bounds of every
// kind of term, and the draws each question took, the repeats of idx2 included.
TEST(HighQuestionGeneratorTest, SeededQuestionsHaveOneTrigonometricTermAndTheirBracketPairs) {
  std::map<std::pair<int, int>, Pairs> seenPairs;
  std::array<std::pair<int, int>, 6> numberRange;  // by kind: (min, max)
  // The start values lie outside 1 to 100 on the wrong sides, so the first number of a kind
  // replaces both, and a kind that never appears keeps them and fails the final check.
  numberRange.fill({1000, 0});
  bool sawRepeatedIdx2 = false;

  HighQuestionGenerator generator;
  for (unsigned seed : testing::SEEDS) {
    forSeededQuestions(generator, seed, testing::QUESTIONS_PER_SEED, [&](const std::string& text, std::size_t taken) {
      const ParsedQuestion q = parseQuestion(text);
      // A failed ASSERT in here returns from this lambda only, not from the test.
      ASSERT_TRUE(q.error == nullptr) << q.error << ": " << text;
      const int n = q.termCount;
      ASSERT_TRUE(n >= 2 && n <= 5) << text;
      int trig = -1;
      for (int i = 0; i < n; ++i) {
        const auto [kind, number] = q.terms[i];
        ASSERT_TRUE(number >= 1 && number <= 100) << text;
        if (isTrigonometric(kind)) {
          ASSERT_EQ(trig, -1) << "two trigonometric terms in " << text;
          trig = i;
        }
        auto& [low, high] = numberRange[static_cast<std::size_t>(kind)];
        low = std::min(low, number);
        high = std::max(high, number);
      }
      ASSERT_NE(trig, -1) << "no trigonometric term in " << text;
      seenPairs[{n, trig}].insert({q.open, q.close});
      // 3n + 1 through randomNumber, then idx1 and at least one idx2.
      const std::size_t fixedDraws = static_cast<std::size_t>(3 * n + 1 + (n < 3 ? 0 : 2));
      // Two terms take exactly 7 draws, since no bracket index is drawn; three take at least 12
      // and five at least 18, plus one for each repeated idx2.
      if (n < 3) {
        ASSERT_EQ(taken, fixedDraws) << text;
      } else {
        ASSERT_GE(taken, fixedDraws) << text;
        if (taken > fixedDraws) sawRepeatedIdx2 = true;
      }
    });
  }
  for (int n = 2; n <= 5; ++n) {
    for (int trig = 0; trig < n; ++trig) {
      // A combination that never came up reads as an empty set here and fails, because
      // possiblePairs always returns at least one pair.
      EXPECT_EQ(seenPairs[std::make_pair(n, trig)], possiblePairs(n, trig)) << n << " terms, trigonometric at " << trig;
    }
  }
  for (std::size_t kind = 0; kind < numberRange.size(); ++kind) {
    EXPECT_EQ(numberRange[kind], std::make_pair(1, 100)) << "kind " << kind;
  }
  // The lower bound on draws alone would also pass if idx2 were never drawn again.
  EXPECT_TRUE(sawRepeatedIdx2);
}

}  // namespace
}  // namespace qinghe
