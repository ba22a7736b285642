#include "text/input_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qinghe {
namespace {

struct LineCase {
  const char* name;
  std::string input;
  // Each read until End, as "kind:line".
  std::vector<std::string> reads;
};

std::string shown(InputLineRead read, const std::string& line) {
  switch (read) {
    case InputLineRead::Line: return "line:" + line;
    case InputLineRead::TooLong: return "long:" + line;
    case InputLineRead::End: break;
  }
  return "end:" + line;
}

// Lines are read as std::getline reads them, but a line over the limit (here
// 4 bytes) keeps only its start and the next line is read as ever.
TEST(InputLine, ReadsLinesAsGetlineAndPassesOverTheRestOfALongOne) {
  const LineCase cases[] = {
      {"lines", "ab\n\ncd\n", {"line:ab", "line:", "line:cd"}},
      {"last line without a line feed", "ab\ncd", {"line:ab", "line:cd"}},
      {"nothing", "", {}},
      {"exactly the limit", "abcd\nx", {"line:abcd", "line:x"}},
      {"one byte over", "abcde\nx\n", {"long:abcd", "line:x"}},
      {"far over, at the end", "ab\n" + std::string(100000, 'z'), {"line:ab", "long:zzzz"}},
      {"far over, then more", std::string(100000, 'z') + "\r\n20\n", {"long:zzzz", "line:20"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    std::vector<std::string> reads;
    std::string line = "left over";
    for (InputLineRead read; (read = readInputLine(in, &line, 4)) != InputLineRead::End;) {
      reads.push_back(shown(read, line));
      ASSERT_LE(reads.size(), c.reads.size() + 1);
    }
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(in.eof() && in.fail()) << "ended as getline ends";
  }
}

TEST(InputLine, AStreamThatFailedReadsNothing) {
  std::istringstream in("ab\n");
  in.setstate(std::ios_base::failbit);
  std::string line = "old";
  EXPECT_EQ(readInputLine(in, &line), InputLineRead::End);
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace qinghe
