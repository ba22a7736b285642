#include "papers/question_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qinghe {
namespace {

TEST(QuestionSetTest, EmptySetHoldsNothing) {
  const QuestionSet set;
  EXPECT_EQ(set.size(), 0u);
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.contains("1 + 2"));
}

// Texts that share prefixes, differ in one byte or in length only, hold a NUL
// byte or multi-byte characters, and one longer than an arena chunk. (No text
// is empty: a paper line without text is no question.)
TEST(QuestionSetTest, TextsAreEqualOnlyWhenByteForByteEqual) {
  const std::string longText(200000, 'x');
  const std::vector<std::string> texts = {"1 + 2",
                                          "1 + 22",
                                          "1 + 2 ",
                                          "1 + 3",
                                          "1² + 2",
                                          "√49 + 1",
                                          "sin(30) + 1",
                                          std::string("a\0b", 3),
                                          std::string("a\0c", 3),
                                          longText,
                                          longText + "y",
                                          "1 +"};
  QuestionSet set;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_FALSE(set.contains(texts[i])) << i;
    EXPECT_TRUE(set.insert(texts[i])) << i;
    // Every earlier text is still found, every later one still absent.
    for (std::size_t j = 0; j < texts.size(); ++j) EXPECT_EQ(set.contains(texts[j]), j <= i) << i << " " << j;
  }
  for (const std::string& text : texts) EXPECT_FALSE(set.insert(text));
  EXPECT_EQ(set.size(), texts.size());
  EXPECT_FALSE(set.contains("a"));
  EXPECT_FALSE(set.contains(std::string(199999, 'x')));
}

// Enough texts to grow the index many times and fill many arena chunks.
TEST(QuestionSetTest, KeepsEveryTextThroughGrowth) {
  constexpr int COUNT = 200000;
  QuestionSet set;
  for (int i = 0; i < COUNT; ++i) ASSERT_TRUE(set.insert(std::to_string(i) + " * " + std::to_string(i % 97)));
  EXPECT_EQ(set.size(), static_cast<std::size_t>(COUNT));
  for (int i = 0; i < COUNT; ++i) {
    ASSERT_TRUE(set.contains(std::to_string(i) + " * " + std::to_string(i % 97))) << i;
    ASSERT_FALSE(set.contains(std::to_string(i) + " * " + std::to_string(i % 97 + 1))) << i;
  }
  EXPECT_FALSE(set.insert("12345 * 26"));
}

// Reserving, inserting hashed texts in bulk, and growing past the reservation
// all keep every text once, in the order of its first insertion.
TEST(QuestionSetTest, ReservedAndBulkInsertsKeepTheOrderOfFirstInsertion) {
  QuestionSet set;
  std::vector<std::string> expected;
  const auto add = [&](const std::string& text, bool isNew) {
    if (isNew) expected.push_back(text);
  };
  set.reserve(1000);
  std::vector<std::string> texts;
  for (int i = 0; i < 1500; ++i) texts.push_back(std::to_string(i % 1200) + " + 1");
  std::vector<QuestionSet::HashedText> hashed;
  for (const std::string& text : texts) hashed.push_back(QuestionSet::hashed(text));
  set.insertHashed(hashed);
  for (int i = 0; i < 1500; ++i) add(texts[static_cast<std::size_t>(i)], i < 1200);
  set.reserve(5000);  // rebuilds the index of a filled set
  set.reserve(10);    // less than it holds: nothing changes
  for (int i = 0; i < 3000; ++i) add(std::to_string(i) + " + 2", set.insert(std::to_string(i) + " + 2"));
  EXPECT_FALSE(set.insert("7 + 1"));
  EXPECT_EQ(set.size(), 4200u);
  const std::vector<std::string_view> order = set.textsInInsertionOrder();
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.end()), expected);
  for (const std::string& text : expected) ASSERT_TRUE(set.contains(text)) << text;
  EXPECT_FALSE(set.contains("1200 + 1"));
}

TEST(QuestionSetTest, ClearEmptiesAndTheSetIsUsableAgain) {
  QuestionSet set;
  for (int i = 0; i < 1000; ++i) set.insert(std::to_string(i));
  set.clear();
  EXPECT_EQ(set.size(), 0u);
  EXPECT_FALSE(set.contains("5"));
  EXPECT_TRUE(set.insert("5"));
  EXPECT_TRUE(set.contains("5"));
  EXPECT_EQ(set.size(), 1u);
}

}  // namespace
}  // namespace qinghe
