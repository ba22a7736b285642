/*
 * Checks the answer texts of a key: exact values, approximations and undefined results, in radians
 * and degrees, and the index reported for a text that is no question.
 */
#include "print/answer_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qinghe {
namespace {

TEST(AnswerKeyTest, EachQuestionGetsItsValueTextInTheAnglesAskedFor) {
  const std::vector<std::string> questions = {"7 + 42",        "37 / 8 - 9",  "√12 + 1",
                                              "5 / (√49 - 7)", "cos(90) + 1", "2 * tan(90)"};
  // No question has index 99, so finding it unchanged at the end shows that success leaves `bad`
  // alone.
  std::size_t bad = 99;
  const std::optional<std::vector<std::string>> radians = answerTexts(questions, KeyAngles::Radians, &bad);
  ASSERT_TRUE(radians.has_value());
  // 37/8 - 72/8 is -35/8; √12 is 2√3, about 3.46, plus 1 is 4.46; √49 - 7 is 0, hence no value.
  EXPECT_EQ(*radians,
            (std::vector<std::string>{"49", "-35/8", "2√3 + 1 ≈ 4.46", "无意义（除数为0）", "≈ 0.55", "≈ -3.99"}));
  const std::optional<std::vector<std::string>> degrees = answerTexts(questions, KeyAngles::Degrees, &bad);
  ASSERT_TRUE(degrees.has_value());
  EXPECT_EQ((*degrees)[4], "1") << "cos(90°) is exactly 0";
  EXPECT_EQ((*degrees)[5], "无意义（正切不存在）");
  EXPECT_EQ(bad, 99u);
}

TEST(AnswerKeyTest, ATextThatIsNoQuestionIsNamed) {
  std::size_t bad = 99;
  EXPECT_EQ(answerTexts({"7 + 42", "一加一", "1 + 1"}, KeyAngles::Radians, &bad), std::nullopt);
  // The index counts from 0, so the second text is 1.
  EXPECT_EQ(bad, 1u);
}

}  // namespace
}  // namespace qinghe
