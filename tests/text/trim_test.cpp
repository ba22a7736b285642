#include "text/trim.h"

#include <gtest/gtest.h>

#include <string>

namespace qinghe {
namespace {

TEST(Trim, StripsOnlyBlankTabLineFeedAndCarriageReturnAtBothEnds) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  15\t", "15"},
      {"\r\n-1 \r", "-1"},
      {"a b", "a b"},                            // inner blanks stay
      {"\v15\f", "\v15\f"},                      // vertical tab and form feed are not stripped
      {"\xE3\x80\x80初中", "\xE3\x80\x80初中"},  // nor is the full-width blank
      {" 初中 ", "初中"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << '"' << c.in << '"';
}

}  // namespace
}  // namespace qinghe
