/*
 * Checks the rules for papers as files: how a name is made from a time and read back, how
 * questions become numbered text, and how that text is split into lines and questions again. Most
 * tests run a table of inputs through one function. Two others feed a writer's output to its
 * reader, so a change to either side of the format has to keep both in step.
 */
#include "formats/paper_format.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace qinghe {
namespace {

// std::tm counts years from 1900 and months from 0, so 2024 and 3 are stored as 124 and 2. Nothing
// normalises the fields, which lets a second of 60 through.
std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

// Sequence number 1 leaves no mark in the name; from 2 on it is appended after a hyphen, without
// padding.
TEST(PaperFormatTest, FileNameFromTheBrokenDownTime) {
  const struct {
    std::tm time;
    int sequence;
    std::string name;
  } cases[] = {
      {localTime(2024, 3, 7, 9, 5, 2), 1, "2024-03-07-09-05-02.txt"},
      {localTime(2024, 12, 31, 23, 59, 59), 1, "2024-12-31-23-59-59.txt"},
      {localTime(2000, 1, 1, 0, 0, 0), 1, "2000-01-01-00-00-00.txt"},
      // A leap second keeps its 60.
      {localTime(2016, 12, 31, 23, 59, 60), 1, "2016-12-31-23-59-60.txt"},
      {localTime(2024, 3, 7, 9, 5, 2), 2, "2024-03-07-09-05-02-2.txt"},
      {localTime(2024, 3, 7, 9, 5, 2), 13, "2024-03-07-09-05-02-13.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(paperFileName(c.time, c.sequence), c.name);
}

// The ending is matched by exact case and only at the very end. "..txt" passes because one
// character, a dot, stands before the ending.
TEST(PaperFormatTest, OnlyNamesLongerThanTheEndingThatEndInItArePapers) {
  const struct {
    std::string name;
    bool isPaper;
  } cases[] = {
      {"2024-03-07-09-05-02.txt", true},
      {"a.txt", true},
      {"..txt", true},
      {".txt", false},
      {"txt", false},
      {"a.TXT", false},
      {"a.Txt", false},
      {"a.txt.tmp", false},
      {".paper-1-0.tmp", false},
      {"a.txt ", false},
      {"atxt", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPaperFileName(c.name), c.isPaper) << c.name;
}

TEST(PaperFormatTest, TheTimeOfAPaperIsReadBackFromItsName) {
  // Every name paperFileName writes reads back as the time it came from.
  for (int sequence : {1, 2, 13}) {
    const std::optional<PaperTime> time =
        paperTimeOfFileName(paperFileName(localTime(2016, 12, 31, 23, 59, 60), sequence));
    ASSERT_TRUE(time.has_value()) << sequence;
    EXPECT_EQ(*time, (PaperTime{2016, 12, 31, 23, 59, 60, sequence}));
  }
  // Near misses of the one accepted form: a part with too few or too many digits, month 13, day 0,
  // hour 24. The suffixes -1 and -02 fail because no written name has them: 1 is left out and
  // numbers are not padded.
  const char* notPapers[] = {
      "a.txt",
      "2024-03-07-09-05-02",
      "2024-03-07-09-05-02.TXT",
      "2024-3-07-09-05-02.txt",
      "2024-03-07-09-05-022.txt",
      "2024-13-07-09-05-02.txt",
      "2024-03-00-09-05-02.txt",
      "2024-03-07-24-05-02.txt",
      "2024-03-07-09-05-02-1.txt",
      "2024-03-07-09-05-02-02.txt",
      "2024-03-07-09-05-02-.txt",
      "2024-03-07-09-05-02-2x.txt",
      "2024-03-07-09-05.txt",
      "x2024-03-07-09-05-02.txt",
  };
  for (const char* name : notPapers) EXPECT_FALSE(paperTimeOfFileName(name).has_value()) << name;
  // Plain text order would put these the other way round, as '-' sorts before '.'; the parsed
  // times compare by sequence number, 1 before 2.
  EXPECT_LT(*paperTimeOfFileName("2024-03-07-09-05-02.txt"), *paperTimeOfFileName("2024-03-07-09-05-02-2.txt"));
  // The time outweighs the sequence number: second 2 with number 9 still comes before second 3
  // with number 1.
  EXPECT_LT(*paperTimeOfFileName("2024-03-07-09-05-02-9.txt"), *paperTimeOfFileName("2024-03-07-09-05-03.txt"));
}

TEST(PaperFormatTest, PaperContentIsNumberedWithBlankLinesAndNoFinalBreak) {
#ifdef _WIN32
  // Papers are text files of the platform: CR LF between lines on Windows.
  EXPECT_EQ(formatPaper({"7 + 42", "15 + 3"}), "1. 7 + 42\r\n\r\n2. 15 + 3");
  // The second argument replaces the platform's line break.
  EXPECT_EQ(formatPaper({"7 + 42", "15 + 3"}, "\n"), "1. 7 + 42\n\n2. 15 + 3");
#else
  EXPECT_EQ(formatPaper({"7 + 42", "15 + 3"}), "1. 7 + 42\n\n2. 15 + 3");
#endif
  EXPECT_EQ(formatPaper({"7² + 42"}), "1. 7² + 42");
  EXPECT_EQ(formatPaper({}), "");
  std::vector<std::string> eleven(11, "q");
  // Takes what follows the last line break, to show that a two-digit number is written in full.
  EXPECT_EQ(formatPaper(eleven).substr(formatPaper(eleven).rfind('\n') + 1), "11. q");
}

// The character after the first full stop is dropped whatever it is, so "7.xy" gives "y", and at
// least one more must follow. Before the stop a leading ASCII digit is enough, as "9 items. a"
// shows; the superscript two (C2 B2) is not one.
TEST(PaperFormatTest, QuestionTextOfOneLine) {
  const struct {
    std::string line;
    std::optional<std::string> text;
  } cases[] = {
      {"12. 5 + 3", "5 + 3"},
      {"1.", std::nullopt},
      {"1. ", std::nullopt},
      {"1.  ", " "},
      {"7.xy", "y"},
      {"3 + 4", std::nullopt},
      {"x. 5 + 3", std::nullopt},
      {"", std::nullopt},
      // Only the first full stop counts; a dot in the text stays in it.
      {"2. 1.5 + 2", "1.5 + 2"},
      {"0. 1 + 1", "1 + 1"},
      {"9 items. a", "a"},
      {" 1. 1 + 1", std::nullopt},
      // A paper saved back by an editor: a byte-order mark before the first
      // line, carriage returns the line split left; no text holds either.
      {"\xEF\xBB\xBF"
       "1. 1 + 1",
       "1 + 1"},
      {"\xEF\xBB\xBF"
       "x. 1 + 1",
       std::nullopt},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "1. 1 + 1",
       std::nullopt},
      {"\xC2\xB2. 1 + 1", std::nullopt},
      {"1. sin(7) + 42\r", "sin(7) + 42"},
      {"1. sin(7) + 42\r\r", "sin(7) + 42"},
      {"1. \r", std::nullopt},
      {"1. a\rb", "a\rb"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> text = questionTextOfLine(c.line);
    // The result is a view into c.line, copied into a string so that it can be compared with the
    // expected optional.
    EXPECT_EQ(text ? std::optional<std::string>(std::string(*text)) : std::nullopt, c.text) << c.line;
  }
}

std::vector<std::string> linesOf(std::string_view content, bool atEnd, std::size_t* consumed = nullptr) {
  std::vector<std::string> lines;
  // The callback gets views, so each line is copied to outlast the call.
  const std::size_t used = splitPaperLines(content, atEnd, [&](std::string_view line) { lines.emplace_back(line); });
  if (consumed != nullptr) *consumed = used;
  return lines;
}

TEST(PaperFormatTest, SplittingIntoLines) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string content;
    Lines lines;
  } cases[] = {
      {"1. a\n\n2. b", {"1. a", "", "2. b"}},
      {"1. a\r\n\r\n2. b", {"1. a", "", "2. b"}},
      {"1. a\n", {"1. a"}},
      {"", {}},
      {"\n", {""}},
      // Only a CR right before the LF belongs to the line break.
      {"1. a\r", {"1. a\r"}},
      {"1. a\r\r\n", {"1. a\r"}},
      {"1. a\rb\n", {"1. a\rb"}},
  };
  for (const auto& c : cases) EXPECT_EQ(linesOf(c.content, true), c.lines) << c.content;

  // Not at the end, the unfinished last line is left for the next block.
  std::size_t consumed = 0;
  EXPECT_EQ(linesOf("1. a\r\n2. b\r", false, &consumed), Lines({"1. a"}));
  // "1. a" and its CR LF make 6 bytes. The rest, "2. b\r", is not consumed, since its LF may open
  // the next block.
  EXPECT_EQ(consumed, 6u);
  EXPECT_EQ(linesOf("no break", false, &consumed), Lines());
  // Without any line break nothing is consumed, so a caller has to offer the same bytes again with
  // more behind them.
  EXPECT_EQ(consumed, 0u);
}

TEST(PaperFormatTest, AWrittenPaperReadsBackAsItsQuestions) {
  const std::vector<std::string> questions = {"7 + 42", "(3 + 4) * 5", "√49 - 2²", "sin(30) + 1.5", "1"};
  std::vector<std::string> readBack;
  splitPaperLines(formatPaper(questions), true, [&](std::string_view line) {
    // The blank lines between questions yield no text and drop out here, which leaves just the
    // questions in their order.
    if (auto text = questionTextOfLine(line)) readBack.emplace_back(*text);
  });
  EXPECT_EQ(readBack, questions);
}

}  // namespace
}  // namespace qinghe
