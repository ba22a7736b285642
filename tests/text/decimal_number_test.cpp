/*
 * Checks decimalNumber against a table of texts, each with its digit limit and the expected
 * number, or nullopt where the text is refused.
 */
#include "text/decimal_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace qinghe {
namespace {

// Leading zeros count as digits: "007" needs a limit of 3. Twenty nines fit the limit of 25 but
// exceed 2^64 - 1, so size alone refuses them.
TEST(DecimalNumber, DigitsOnlyUpToTheirMost) {
  const struct {
    const char* text;
    std::size_t mostDigits;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {"0", 1, 0},
      {"007", 3, 7},
      {"1000000000000", 13, 1'000'000'000'000},
      {"9999999999999999999", 19, 9'999'999'999'999'999'999u},
      {"1234", 3, std::nullopt},
      {"", 3, std::nullopt},
      {" 1", 3, std::nullopt},
      {"+1", 3, std::nullopt},
      {"-1", 3, std::nullopt},
      {"1e3", 3, std::nullopt},
      {"１", 3, std::nullopt},  // a full-width digit is no ASCII digit
      {"99999999999999999999", 25, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decimalNumber(c.text, c.mostDigits), c.number) << c.text;
}

}  // namespace
}  // namespace qinghe
