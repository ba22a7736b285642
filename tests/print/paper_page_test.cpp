/*
 * Reads the text of a paper into its questions, time, school level and digest, or names the
 * problem and the line it is on. The time comes from the file name, the level from the questions,
 * and the digest from the bytes of the content. Line ends and a byte-order mark do not change the
 * questions.
 */
#include "print/paper_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/content_hash.h"

namespace qinghe {
namespace {

TEST(PaperPageTest, APaperIsReadWithItsTimeLevelAndDigest) {
  const std::string content = "1. 7 + 42\r\n\r\n2. 3²\r\n\r\n3. 15 - 3";
  PaperPage page;
  std::size_t line = 0;
  ASSERT_EQ(readPaperPage("2024-03-07-09-05-02-2.txt", content, &page, &line), PaperProblem::None);
  EXPECT_EQ(page.questions, (std::vector<std::string>{"7 + 42", "3²", "15 - 3"}));
  EXPECT_EQ(page.fileName, "2024-03-07-09-05-02-2.txt");
  ASSERT_TRUE(page.time.has_value());
  // The last 2 is the "-2" behind the seconds in the file name.
  EXPECT_EQ(*page.time, (PaperTime{2024, 3, 7, 9, 5, 2, 2}));
  EXPECT_EQ(page.level, "初中");
  // The digest covers the raw bytes with their CR LF, so the same questions saved with other line
  // ends have another digest.
  EXPECT_EQ(page.contentDigest, sha256Hex(content));

  // The same page object is filled again, so the time left by the first paper has to be cleared.
  ASSERT_EQ(readPaperPage("期中练习.txt", "1. 7 + 42\n", &page, &line), PaperProblem::None);
  EXPECT_FALSE(page.time.has_value());

  // A paper saved back by an editor with a byte-order mark and CR LF is the
  // same paper, as the history reads it.
  ASSERT_EQ(readPaperPage("期中练习.txt",
                          "\xEF\xBB\xBF"
                          "1. 7 + 42\r\n\r\n2. 3 + 4",
                          &page, &line),
            PaperProblem::None);
  EXPECT_EQ(page.questions, (std::vector<std::string>{"7 + 42", "3 + 4"}));
}

TEST(PaperPageTest, WhatIsNoPaperIsToldWithItsLine) {
  const struct {
    const char* name;
    std::string content;
    PaperProblem problem;
    std::size_t line;
  } cases[] = {
      {"empty", "", PaperProblem::NoQuestion, 0},
      {"only blank lines", "\n\n\r\n", PaperProblem::NoQuestion, 0},
      {"a line of prose", "1. 7 + 42\n\n这不是题目\n\n3. 1 + 1", PaperProblem::NotNumbered, 3},
      {"a number without text", "1. 7 + 42\n2. ", PaperProblem::NotNumbered, 2},
      {"not UTF-8", "1. 7 + 4\xFF", PaperProblem::NotUtf8, 0},
      {"a cut-off character", "1. 7 + 4\xE2\x88", PaperProblem::NotUtf8, 0},
      {"an encoded surrogate", "1. \xED\xA0\x80", PaperProblem::NotUtf8, 0},
      {"far too large", "1. 1 + 1\n" + std::string(MAX_PAPER_BYTES, '\n'), PaperProblem::TooLarge, 0},
  };
  for (const auto& c : cases) {
    PaperPage page;
    std::size_t line = 0;
    // Of the byte sequences above, FF occurs nowhere in UTF-8, E2 88 lacks its third byte, and ED
    // A0 80 would be the surrogate U+D800.
    EXPECT_EQ(readPaperPage("2024-03-07-09-05-02.txt", c.content, &page, &line), c.problem) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
  }
}

TEST(PaperPageTest, TheLevelIsTheHighestThatAnyQuestionNeeds) {
  const struct {
    std::vector<std::string> questions;
    const char* level;
  } cases[] = {
      {{"7 + 42", "(3 + 4) * 5 / 7"}, "小学"},      {{"7 + 42", "3² - 1"}, "初中"}, {{"√49 + 1", "7 + 42"}, "初中"},
      {{"7 + 42", "3² - 1", "cos(5) + 1"}, "高中"}, {{"sin(30)"}, "高中"},          {{"tan(2) / √3"}, "高中"},
  };
  // A square or a root lifts a paper from 小学 to 初中, and sin, cos or tan to 高中, wherever in the
  // list it stands.
  for (const auto& c : cases) EXPECT_EQ(levelOfQuestions(c.questions), c.level) << c.questions.back();
}

}  // namespace
}  // namespace qinghe
