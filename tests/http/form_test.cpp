/*
 * Checks how request text is decoded: form bodies, URL paths and cookie headers. Bodies and paths
 * run through tables of raw text and expected result, where an empty optional means that the whole
 * input is refused, not just its bad piece. An empty body is no refusal: it gives an empty list,
 * so a caller can tell the two apart. Cookies are looked up in requests built by hand, without a
 * server.
 */
#include "http/form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qinghe::http {
namespace {

struct FormCase {
  const char* name;
  const char* text;
  std::optional<std::vector<FormField>> fields;
};

class FormFieldsTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormFieldsTest, DecodesOrRefuses) { EXPECT_EQ(formFields(GetParam().text), GetParam().fields); }

// The split at & and = comes before the unescaping, so %26x%3Dy stays one value, &x=y. An escape
// takes exactly two hex digits: %891 is the byte 0x89 followed by a plain 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormFieldsTest,
    ::testing::Values(
        FormCase{"Empty", "", std::vector<FormField>{}},
        FormCase{"InOrderWithRepeats", "b=2&a=1&b=3", std::vector<FormField>{{"b", "2"}, {"a", "1"}, {"b", "3"}}},
        FormCase{"PercentEscapesAsUtf8", "username=%E5%BC%A0%E4%B8%891", std::vector<FormField>{{"username", "张三1"}}},
        FormCase{"PlusIsABlankAndEscapedPlusIsPlus", "p=a+b%2Bc", std::vector<FormField>{{"p", "a b+c"}}},
        FormCase{"EscapedAmpersandAndEqualsStayInTheValue", "p=%26x%3Dy", std::vector<FormField>{{"p", "&x=y"}}},
        FormCase{"WithoutEqualsOrValue", "flag&empty=", std::vector<FormField>{{"flag", ""}, {"empty", ""}}},
        FormCase{"EmptyPiecesAreNoFields", "a=1&&b=2&", std::vector<FormField>{{"a", "1"}, {"b", "2"}}},
        FormCase{"ShortEscape", "a=%4", std::nullopt}, FormCase{"NoHexEscape", "a=%zz", std::nullopt},
        FormCase{"RawBlank", "a=b c", std::nullopt}, FormCase{"RawQuote", "a=\"b\"", std::nullopt}),
    [](const ::testing::TestParamInfo<FormCase>& param) { return std::string(param.param.name); });

TEST(FieldValueTest, TheFirstOfItsName) {
  const std::vector<FormField> fields{{"count", "10"}, {"count", "20"}, {"level", ""}};
  EXPECT_EQ(fieldValue(fields, "count"), "10");
  // A field that is there without a value gives an empty string, a missing name gives nothing.
  EXPECT_EQ(fieldValue(fields, "level"), "");
  EXPECT_EQ(fieldValue(fields, "csrf"), std::nullopt);
}

struct PathCase {
  const char* name;
  const char* path;
  std::optional<std::string> decoded;
};

class DecodedPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DecodedPathTest, DecodesOrRefuses) { EXPECT_EQ(decodedPath(GetParam().path), GetParam().decoded); }

// Unlike in a form, + stays + here. The refused bytes break UTF-8 in different ways: C0 AF is a
// two-byte spelling of /, ED A0 80 stands for the surrogate U+D800, and F4 90 80 80 for U+110000,
// one past the last code point. Decoding leaves .. in place, so a decoded path is not a normalised
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodedPathTest,
    ::testing::Values(PathCase{"Plain", "/papers/2027-01-02-21-03-11", "/papers/2027-01-02-21-03-11"},
                      PathCase{"EscapedBlankAndPlusKept", "/a%20b+c", "/a b+c"},
                      PathCase{"Utf8", "/%E5%BC%A0%E4%B8%89", "/张三"},
                      PathCase{"EscapedSlashAndDotsAreDecoded", "/%2e%2e%2Fx", "/../x"},
                      PathCase{"ZeroByte", "/a%00b", std::nullopt},
                      PathCase{"StrayContinuationByte", "/%80", std::nullopt},
                      PathCase{"Overlong", "/%C0%AF", std::nullopt}, PathCase{"Surrogate", "/%ED%A0%80", std::nullopt},
                      PathCase{"PastTheLastCodePoint", "/%F4%90%80%80", std::nullopt},
                      PathCase{"CutShort", "/%E5%BC", std::nullopt}, PathCase{"BadEscape", "/%G0", std::nullopt}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

Request withCookies(std::vector<std::string> values) {
  Request request;
  for (std::string& value : values) request.headers.emplace_back("cookie", std::move(value));
  return request;
}

TEST(CookieValueTest, FindsItsOwnNameOnly) {
  const Request request = withCookies({"qinghe_session_old=x; qinghe_session=abc; other=1"});
  // The longer name comes first in the header, so a lookup by prefix would return x.
  EXPECT_EQ(cookieValue(request, "qinghe_session"), "abc");
  EXPECT_EQ(cookieValue(request, "other"), "1");
  EXPECT_EQ(cookieValue(request, "session"), std::nullopt);
  EXPECT_EQ(cookieValue(Request{}, "qinghe_session"), std::nullopt);
}

TEST(CookieValueTest, QuotesBlanksAndSeveralHeaders) {
  EXPECT_EQ(cookieValue(withCookies({"a=\"q\"", "b = 2 ;c=3"}), "a"), "q");
  EXPECT_EQ(cookieValue(withCookies({"a=\"q\"", "b = 2 ;c=3"}), "b"), "2");
  EXPECT_EQ(cookieValue(withCookies({"a=\"q\"", "b = 2 ;c=3"}), "c"), "3");
  // A piece without = is passed over and does not end the search.
  EXPECT_EQ(cookieValue(withCookies({"broken; a=1"}), "a"), "1");
}

}  // namespace
}  // namespace qinghe::http
