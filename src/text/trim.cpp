/*
 * Trims text by moving two indexes inwards and copying what lies between them.
 */
#include "text/trim.h"

namespace qinghe {

namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isTrimmed(text[start])) ++start;
  // The scan stops at start, so all-blank text gives an empty string.
  std::size_t end = text.size();
  while (end > start && isTrimmed(text[end - 1])) --end;
  return std::string(text.substr(start, end - start));
}

}  // namespace qinghe
