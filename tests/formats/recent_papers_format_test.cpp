/*
 * Checks the text form of the record of recent papers: a first line with a token and a count, one
 * line per paper name, and a closing end line. Records are written, compared byte for byte and
 * read back, up to the largest the writer can make. A table of damaged texts then shows that the
 * reader refuses a record unless it is complete and exact.
 */
#include "formats/recent_papers_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "formats/paper_format.h"

namespace qinghe {
namespace {

// The longest name a save makes: a nine-digit year and the last sequence number.
std::string longestPaperName() {
  std::tm time{};
  // tm_year counts from 1900, so this writes the year 999999999.
  time.tm_year = 999999999 - 1900;
  time.tm_mon = 11;
  time.tm_mday = 31;
  time.tm_hour = 23;
  time.tm_min = 59;
  time.tm_sec = 60;
  // 2147483647 is the largest 32-bit int, ten digits long.
  return paperFileName(time, 2147483647);
}

TEST(RecentPapersFormat, AWrittenRecordReadsBackAsItWas) {
  const std::vector<std::string> fullest(RECENT_PAPERS_KEPT, longestPaperName());
  // The longest first line here: sixteen token characters and the largest 64-bit count, 2^64 - 1.
  std::string fullestBytes = "ffffffffffffffff 18446744073709551615\n";
  for (const std::string& name : fullest) fullestBytes += name + "\n";
  fullestBytes += "end\n";
  const struct {
    const char* name;
    RecentPapers record;
    std::string bytes;
  } cases[] = {
      {"new", {"5c1d", 0, {}}, "5c1d 0\nend\n"},
      {"saves",
       {"0123456789abcdef", 3, {"2024-03-07-09-05-02.txt", "2024-03-07-09-05-02-2.txt"}},
       "0123456789abcdef 3\n2024-03-07-09-05-02.txt\n2024-03-07-09-05-02-2.txt\nend\n"},
      {"a name the reader takes although no save makes it", {"t", 1, {"试卷.txt"}}, "t 1\n试卷.txt\nend\n"},
      // The writer's fullest record stays within what the reader reads.
      {"fullest", {"ffffffffffffffff", UINT64_MAX, fullest}, fullestBytes},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatRecentPapers(c.record), c.bytes) << c.name;
    // Starts out filled, so that an old token, count or name left in place by the reader would
    // fail the comparison.
    RecentPapers read{"old", 7, {"old.txt"}};
    EXPECT_TRUE(parseRecentPapers(c.bytes, &read)) << c.name;
    EXPECT_EQ(read, c.record) << c.name;
  }
}

TEST(RecentPapersFormat, OnlyAWholeRecordIsRead) {
  // Each text breaks one rule of the format. A missing end line reveals a write that was cut
  // short, and 18446744073709551616 is 2^64, one more than the count can hold.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"part-written, no end line", "t 2\na.txt\nb.txt\n"},
      {"end line without its line feed", "t 1\na.txt\nend"},
      {"end line alone", "end\n"},
      {"end line run into a name", "t 1\na.txtend\n"},
      {"no token", " 1\nend\n"},
      {"no blank in the first line", "t\na b.txt\nend\n"},
      {"no count", "t \nend\n"},
      {"count not a number", "t x\nend\n"},
      {"negative count", "t -1\nend\n"},
      {"count with a sign", "t +1\nend\n"},
      {"two blanks before the count", "t  1\nend\n"},
      {"blank after the count", "t 1 \nend\n"},
      {"count beyond 64 bits", "t 18446744073709551616\nend\n"},
      {"line breaks CR LF", "t 1\r\na.txt\r\nend\r\n"},
      {"more names than saves", "t 1\na.txt\nb.txt\nend\n"},
      {"a name with a slash", "t 1\nsub/a.txt\nend\n"},
      {"a name that is no paper", "t 1\nnotes.doc\nend\n"},
      {"the ending alone", "t 1\n.txt\nend\n"},
      {"an empty name", "t 1\n\nend\n"},
      {"one byte too long", std::string(RECENT_PAPERS_LIMIT - 6, 't') + " 0\nend\n"},
  };
  for (const auto& c : cases) {
    RecentPapers read;
    EXPECT_FALSE(parseRecentPapers(c.bytes, &read)) << c.name;
  }
  // The size limit itself is no fault.
  RecentPapers read;
  // The text after the token is 7 bytes long, so this record has exactly RECENT_PAPERS_LIMIT
  // bytes; the last row of the table, with one more 't', is one over.
  EXPECT_TRUE(parseRecentPapers(std::string(RECENT_PAPERS_LIMIT - 7, 't') + " 0\nend\n", &read));
}

}  // namespace
}  // namespace qinghe
