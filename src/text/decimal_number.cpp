/*
 * Converts digit-only text to an integer, refusing the wrong length before it looks at the
 * characters.
 */
#include "text/decimal_number.h"

namespace qinghe {

std::optional<std::uint64_t> decimalNumber(std::string_view text, std::size_t mostDigits) {
  if (text.empty() || text.size() > mostDigits || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Appends a decimal digit: for "42", value goes from 4 to 4 * 10 + 2.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace qinghe
