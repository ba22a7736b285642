/*
 * Checks the options that restrict which questions may be used: how their values are read from
 * text, which questions meet them, and how they are described in words. Parsing refuses bad text
 * with an empty optional. The question cases each set one option or a pair, so a wrong answer
 * points at the rule behind it.
 */
#include "content/content_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qinghe {
namespace {

TEST(ContentOptionsTest, OperationsAreReadInAnyOrderAndKeptInOne) {
  const struct {
    const char* text;
    std::optional<std::string> operations;
  } cases[] = {
      {"+-", "+-"},          {"/*-+", "+-*/"},     {"×÷", "*/"},          {"−", "-"},
      {"", std::nullopt},    {"++", std::nullopt}, {"+ -", std::nullopt}, {"x", std::nullopt},
      {"+−-", std::nullopt},
  };
  // Typographic signs are read as their ASCII operators and the result has the order + - * /,
  // whatever the order typed. A repeated operation is refused, also when its two signs differ, as
  // in the case with both kinds of minus.
  for (const auto& c : cases) EXPECT_EQ(parseOperations(c.text), c.operations) << c.text;
}

TEST(ContentOptionsTest, MaxResultIsAWholeNumberWithinItsRange) {
  EXPECT_EQ(parseMaxResult("0"), 0u);
  EXPECT_EQ(parseMaxResult("100"), 100u);
  EXPECT_EQ(parseMaxResult("1000000000000"), MOST_MAX_RESULT);
  // The fifth text is one above the greatest value allowed, and the sixth does not fit 64 bits, so
  // it must not wrap round to a number in range.
  for (const char* bad : {"", "-1", "+5", "1e3", "1000000000001", "99999999999999999999", " 5"}) {
    EXPECT_EQ(parseMaxResult(bad), std::nullopt) << bad;
  }
}

ContentOptions wholeSteps() {
  ContentOptions options;
  options.wholeSteps = true;
  return options;
}

TEST(ContentOptionsTest, EachOptionPassesOverTheQuestionsThatDoNotMeetIt) {
  ContentOptions addAndSubtract;
  addAndSubtract.operations = "+-";
  ContentOptions upToHundred;
  upToHundred.maxResult = 100;
  ContentOptions rational;
  rational.rationalAnswers = true;
  ContentOptions degrees;
  degrees.degrees = true;
  ContentOptions rationalInDegrees = degrees;
  rationalInDegrees.rationalAnswers = true;
  const struct {
    const char* question;
    ContentOptions options;
    bool meets;
  } cases[] = {
      {"7 - 9 + 5", {}, true},
      {"7 - 9 + 5", wholeSteps(), false},  // 7 - 9 is negative on the way
      {"7 + 5 - 9", wholeSteps(), true},
      {"6 / 4 * 2", wholeSteps(), false},  // 6 / 4 is a fraction on the way
      {"(8 - 3) * 2", wholeSteps(), true},
      {"√9 + 1", wholeSteps(), true},
      {"√8 + 1", wholeSteps(), false},
      {"12 + 30", addAndSubtract, true},
      {"12 * 3 - 30", addAndSubtract, false},
      {"(12 - 3) / 9", addAndSubtract, false},
      {"50 + 50", upToHundred, true},
      {"50 + 51", upToHundred, false},
      {"1 - 102", upToHundred, false},  // the absolute value counts
      {"1 - 101", upToHundred, true},
      {"√10001", upToHundred, false},  // 100.005
      {"√9999", upToHundred, true},
      {"3 / 4 + 1", rational, true},
      {"√2 * √8", rational, true},
      {"√2 + 1", rational, false},
      {"sin(30) + 1", rational, false},  // radians: transcendental
      {"sin(30) + 1", rationalInDegrees, true},
      {"tan(90) + 1", degrees, false},  // no value in degrees
      {"5 / cos(90)", degrees, false},
      {"5 / cos(90)", {}, true},  // radians: cos(90) is no zero
      {"5 / (3 - 3)", upToHundred, false},
      {"not a question", upToHundred, false},
  };
  // Rational answers are judged by exact value, not by the signs used: √2 * √8 is 4 and passes. In
  // degrees sin(30) is 1/2, while cos(90) is 0 and leaves 5 / cos(90) without a value. A question
  // that has no value or cannot be read fails under a set option.
  for (const auto& c : cases) EXPECT_EQ(meetsContentOptions(c.question, c.options), c.meets) << c.question;
}

TEST(ContentOptionsTest, DescribesTheOptionsInWords) {
  EXPECT_EQ(describeContentOptions({}), "");
  ContentOptions all = wholeSteps();
  all.maxResult = 100;
  all.operations = "+-*";
  all.rationalAnswers = true;
  all.degrees = true;
  EXPECT_TRUE(all.any());
  EXPECT_FALSE(ContentOptions{}.any());
  // The words follow a fixed order, and the operations appear with their typographic signs
  // although they are stored in ASCII.
  EXPECT_EQ(describeContentOptions(all),
            "每一步都是非负整数、结果不超过100、只用 + − ×、答案为整数或分数、角度按度计算");
}

}  // namespace
}  // namespace qinghe
