/*
 * Checks how a line typed at the work prompt is sorted into logout, switch or count, and how a
 * count is then turned into a number. Sorting never fails: whatever is neither the logout code nor
 * a switch becomes a count, and only the conversion decides whether it holds a number.
 */
#include "dialogue/work_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qinghe {
namespace {

// Only the exact text -1, once trimmed, logs out. The line -01 is a count although it converts to
// -1 as well. The switch words must open the line, and what follows them is trimmed of ordinary
// blanks but not of the ideographic space.
TEST(ClassifyWorkLine, TestsLogoutThenSwitchThenCount) {
  const struct {
    std::string line;
    WorkLineKind kind;
    std::string argument;
  } cases[] = {
      {"-1", WorkLineKind::Logout, ""},
      {"  -1\t", WorkLineKind::Logout, ""},
      {"-1\r", WorkLineKind::Logout, ""},
      {"-01", WorkLineKind::Count, "-01"},
      {"-1abc", WorkLineKind::Count, "-1abc"},
      {"切换为初中", WorkLineKind::Switch, "初中"},
      {" 切换为  初中  ", WorkLineKind::Switch, "初中"},
      {"切换为", WorkLineKind::Switch, ""},
      {"切换为\xE3\x80\x80初中", WorkLineKind::Switch, "\xE3\x80\x80初中"},
      {"请切换为初中", WorkLineKind::Count, "请切换为初中"},
      {"\t15 \r", WorkLineKind::Count, "15"},
      {"", WorkLineKind::Count, ""},
  };
  for (const auto& c : cases) {
    const WorkLine line = classifyWorkLine(c.line);
    EXPECT_EQ(line.kind, c.kind) << c.line;
    EXPECT_EQ(line.argument, c.argument) << c.line;
  }
}

// A line too long to keep is the kind its start says, but names nothing: no
// level, no count, and never the logout code.
TEST(ClassifyWorkLine, AnOverlongLineIsItsKindByItsStartWithNothingInIt) {
  // A start of -1 and blanks may go on with anything in the part not kept, so it must not log out.
  const struct {
    std::string start;
    WorkLineKind kind;
  } cases[] = {
      {"-1      ", WorkLineKind::Count},        {"20      ", WorkLineKind::Count},
      {"  切换为小学  ", WorkLineKind::Switch}, {"请切换为小学", WorkLineKind::Count},
      {"        ", WorkLineKind::Count},
  };
  for (const auto& c : cases) {
    const WorkLine line = classifyOverlongWorkLine(c.start);
    EXPECT_EQ(line.kind, c.kind) << c.start;
    EXPECT_EQ(line.argument, "") << c.start;
    EXPECT_FALSE(parseCount(line.argument).has_value()) << c.start;
  }
}

// Digits are read up to the first other character, so 15.9 gives 15 and 1 5 gives 1. A value
// outside the range of int gives no count rather than a clipped one.
TEST(ParseCount, FollowsTheStandardDecimalConversion) {
  const struct {
    std::string text;
    std::optional<int> count;
  } cases[] = {
      {"15", 15},
      {"+15", 15},
      {"015", 15},
      {"12abc", 12},
      {"15.9", 15},
      {"1 5", 1},
      {"-01", -1},
      {"-1abc", -1},
      {"\v\f 20", 20},  // the conversion itself skips any white space
      {"9", 9},
      {"31", 31},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"12345678901", std::nullopt},
      {"000000000000000000000000000012", 12},
      {"99999999999999999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"- 5", std::nullopt},
      {"１５", std::nullopt},  // full-width digits are no digits
  };
  for (const auto& c : cases) EXPECT_EQ(parseCount(c.text), c.count) << '"' << c.text << '"';
}

}  // namespace
}  // namespace qinghe
