/*
 * Checks that createGenerator turns three exact level names into their generator classes and gives
 * null for the other names tried, and that each of these classes makes a number from one raw draw
 * by remainder. The first test walks a table of names. The second is one typed body run once per
 * class, with ScriptedDraws handing out the raw draws in a fixed order.
 */
#include "generators/level_generator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "generators/high_question_generator.h"
#include "generators/middle_question_generator.h"
#include "generators/primary_question_generator.h"
#include "generators/random_source.h"

namespace qinghe {
namespace {

struct LevelCase {
  std::string_view name;
  const std::type_info* generator;  // null: no level name
};

TEST(LevelGeneratorTest, OnlyTheExactLevelNamesSelectTheirGenerator) {
  const std::vector<LevelCase> cases = {
      {"小学", &typeid(PrimaryQuestionGenerator)},
      {"初中", &typeid(MiddleQuestionGenerator)},
      {"高中", &typeid(HighQuestionGenerator)},
      {"", nullptr},
      {" 小学", nullptr},  // no trimming here
      {"高中\t", nullptr},
      {"小 学", nullptr},
      {"初中\xE3\x80\x80", nullptr},  // ideographic space
      {"初", nullptr},                // a prefix
      {"小学小学", nullptr},
      {"大学", nullptr},
  };
  for (const LevelCase& c : cases) {
    const std::unique_ptr<MathQuestionGenerator> generator = createGenerator(c.name);
    if (c.generator == nullptr) {
      EXPECT_EQ(generator, nullptr) << c.name;
    } else {
      ASSERT_NE(generator, nullptr) << c.name;
      // All three classes come back as the same base pointer, so the dynamic type is what tells
      // them apart; typeid yields it through a reference to a polymorphic object.
      const MathQuestionGenerator& made = *generator;
      EXPECT_EQ(typeid(made), *c.generator) << c.name;
    }
  }
}

// Each level generator has its own randomNumber; all three reduce one draw by
// the remainder, also when the range holds one value.
template <class Generator>
class RandomNumberTest : public ::testing::Test {};
using LevelGenerators = ::testing::Types<PrimaryQuestionGenerator, MiddleQuestionGenerator, HighQuestionGenerator>;
TYPED_TEST_SUITE(RandomNumberTest, LevelGenerators);

TYPED_TEST(RandomNumberTest, TakesOneDrawAndReducesByRemainder) {
  // The calls below use up the script in this order: 7 % 1 + 1 = 1, 7 % 4 + 0 = 3, 0 % 100 + 1 = 1
  // and 103 % 100 + 1 = 4.
  ScriptedDraws script({7, 7, 0, 103});
  TypeParam generator;
  EXPECT_EQ(generator.randomNumber(1, 1), 1);
  EXPECT_EQ(generator.randomNumber(0, 3), 3);
  EXPECT_EQ(generator.randomNumber(1, 100), 1);
  EXPECT_EQ(generator.randomNumber(1, 100), 4);
  EXPECT_TRUE(script.exactlyUsedUp());
}

}  // namespace
}  // namespace qinghe
