/*
 * Checks that isLevelName accepts the three level names byte for byte and refuses the empty text,
 * padded, split, shortened and doubled forms, and an unrelated name.
 */
#include "levels/level.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace qinghe {
namespace {

struct NameCase {
  std::string_view name;
  bool isLevel;
};

TEST(LevelTest, OnlyTheExactLevelNamesAreLevelNames) {
  const std::vector<NameCase> cases = {
      {"小学", true},      {"初中", true},   {"高中", true},
      {"", false},         {" 小学", false},                               // no trimming here
      {"高中\t", false},   {"小 学", false}, {"初中\xE3\x80\x80", false},  // ideographic space
      {"初", false},                                                       // a prefix
      {"小学小学", false}, {"大学", false},
  };
  // EXPECT lets the loop go on, so one run reports every name that fails.
  for (const NameCase& c : cases) EXPECT_EQ(isLevelName(c.name), c.isLevel) << c.name;
}

}  // namespace
}  // namespace qinghe
