/*
 * Checks that NameSet stores a name once, keeps the views it returns valid through growth and
 * erasure, and compares by the names held now, whatever was added or erased on the way.
 */
#include "papers/name_set.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qinghe {
namespace {

std::string paperName(int i) { return "2024-03-07-09-05-" + std::to_string(i) + ".txt"; }

// The history loader builds paths from the views insert() returns while it
// goes on inserting, so a view must outlive any growth of the set.
TEST(NameSetTest, AStoredNameStaysInPlaceWhileTheSetGrows) {
  NameSet names;
  // The argument is a temporary that ends with this statement, so the view is usable below only if
  // it points at the set's own copy.
  const std::string_view first = names.insert(paperName(0));
  const char* where = first.data();
  for (int i = 1; i < 20000; ++i) names.insert(paperName(i));
  EXPECT_EQ(first.data(), where);
  EXPECT_EQ(first, paperName(0));
  EXPECT_EQ(names.insert(paperName(0)).data(), where) << "a name added twice is stored once";
  EXPECT_EQ(names.size(), 20000u);
  EXPECT_TRUE(names.contains(paperName(19999)));
  EXPECT_FALSE(names.contains(paperName(20000)));
}

TEST(NameSetTest, AnErasedNameIsGoneUntilAddedAgain) {
  NameSet names;
  const std::string_view kept = names.insert("a.txt");
  names.insert("b.txt");
  names.erase("a.txt");
  names.erase("a.txt");
  // Erasing a name twice, or one that was not added, must change nothing: two names less one
  // leaves a size of 1.
  names.erase("never.txt");
  EXPECT_FALSE(names.contains("a.txt"));
  EXPECT_TRUE(names.contains("b.txt"));
  EXPECT_EQ(names.size(), 1u);
  EXPECT_EQ(kept, "a.txt") << "an erased name's copy stays in place";

  names.insert("a.txt");
  EXPECT_TRUE(names.contains("a.txt"));
  EXPECT_EQ(names.size(), 2u);
}

TEST(NameSetTest, SetsAreEqualWhenTheyHoldTheSameNames) {
  NameSet a;
  NameSet b;
  EXPECT_EQ(a, b);
  a.insert("x.txt");
  a.insert("y.txt");
  b.insert("y.txt");
  EXPECT_NE(a, b);
  b.insert("x.txt");
  EXPECT_EQ(a, b) << "the order of adding does not count";
  a.insert("z.txt");
  a.erase("z.txt");
  EXPECT_EQ(a, b) << "an erased name does not count";
  // Both sets now hold three names, x, y and one of their own, so comparing sizes alone would
  // wrongly call them equal.
  b.insert("w.txt");
  a.insert("v.txt");
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qinghe
