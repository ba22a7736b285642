/*
 * Checks form decoding, percent decoding and cookie lookup by calling their free functions
 * directly on short literal strings.
 */
#include "web/form_fields.h"

#include <gtest/gtest.h>

namespace qinghe::web {
namespace {

TEST(FormFieldsTest, DecodesPairsAndKeepsTheFirstOfTwo) {
  // The second username is dropped, the cut-off %4 costs its whole pair, and flag without an
  // equals sign counts as empty.
  const auto fields = formFields("username=%E5%BC%A0%E4%B8%891&password=a+b%2Bc&csrf=&username=x&broken=%4&flag");
  EXPECT_EQ(fields.at("username"), "张三1");
  EXPECT_EQ(fields.at("password"), "a b+c");
  EXPECT_EQ(fields.at("csrf"), "");
  EXPECT_EQ(fields.at("flag"), "");
  EXPECT_EQ(fields.count("broken"), 0u);
}

TEST(FormFieldsTest, PercentDecodingRefusesATruncatedEscape) {
  EXPECT_EQ(percentDecoded("..%2F", false), "../");
  // With false a plus stays a plus, unlike in the form body above.
  EXPECT_EQ(percentDecoded("a+b", false), "a+b");
  EXPECT_FALSE(percentDecoded("%", false));
  EXPECT_FALSE(percentDecoded("%2", false));
  EXPECT_FALSE(percentDecoded("%zz", false));
}

TEST(FormFieldsTest, FindsACookieAmongOthers) {
  EXPECT_EQ(cookieValue("a=1; qinghe_session=abc ;b=2", "qinghe_session"), "abc");
  EXPECT_EQ(cookieValue("xqinghe_session=1", "qinghe_session"), "");
  EXPECT_EQ(cookieValue("", "a"), "");
}

}  // namespace
}  // namespace qinghe::web
