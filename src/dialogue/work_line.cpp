#include "dialogue/work_line.h"

#include <cstdint>
#include <limits>

#include "text/trim.h"

namespace qinghe {

namespace {

constexpr std::string_view LOGOUT_CODE = "-1";
constexpr std::string_view SWITCH_PREFIX = "切换为";

// The white space that the C library's conversion skips before a number.
bool isConversionSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

WorkLine classifyWorkLine(std::string_view line) {
  std::string input = trim(line);
  // Only the exact text logs out: "-01" or "-1x" falls through to Count, although parseCount would
  // read both as -1.
  if (input == LOGOUT_CODE) return {WorkLineKind::Logout, {}};
  if (input.starts_with(SWITCH_PREFIX)) {
    // Trimmed again because blanks may follow the prefix; the prefix alone gives an empty
    // argument.
    return {WorkLineKind::Switch, trim(std::string_view(input).substr(SWITCH_PREFIX.size()))};
  }
  return {WorkLineKind::Count, std::move(input)};
}

WorkLine classifyOverlongWorkLine(std::string_view start) {
  if (trim(start).starts_with(SWITCH_PREFIX)) return {WorkLineKind::Switch, {}};
  return {WorkLineKind::Count, {}};
}

std::optional<int> parseCount(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && isConversionSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos == text.size() || !isDigit(text[pos])) return std::nullopt;
  // Accumulate in 64 bits and stop as soon as the value leaves the 32-bit range,
  // so any number of digits is safe.
  constexpr std::int64_t LIMIT = static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1;
  std::int64_t magnitude = 0;
  for (; pos < text.size() && isDigit(text[pos]); ++pos) {
    magnitude = magnitude * 10 + (text[pos] - '0');
    // Checked after each digit, before the next multiplication. 2147483648 passes here, and the
    // range check below accepts it only when negative.
    if (magnitude > LIMIT) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace qinghe
