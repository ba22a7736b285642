#include "generators/question_text.h"

#include "generators/random_source.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace qinghe {

namespace {

// What each form writes before and after its number, by TermKind.
struct TermForm {
  std::string_view before;
  std::string_view after;
};
constexpr TermForm TERM_FORMS[] = {
    {"", ""}, {"", "²"}, {"√", ""}, {"sin(", ")"}, {"cos(", ")"}, {"tan(", ")"},
};

// Decimal digits of the longest int, with its sign.
constexpr std::size_t MAX_NUMBER_DIGITS = std::numeric_limits<int>::digits10 + 2;

// Room for the longest term (sin(100)) with its operator and a bracket end.
constexpr std::size_t BYTES_PER_TERM = 12;

}  // namespace

bool isTrigonometric(TermKind kind) {
  return kind == TermKind::Sine || kind == TermKind::Cosine || kind == TermKind::Tangent;
}

char operatorChar(int opType) { return "+-*/"[opType]; }

void drawOperators(std::span<char> ops) {
  for (char& op : ops) op = operatorChar(randomInRange(0, 3));
}

std::string writeQuestion(std::span<const Term> terms, std::span<const char> ops, int open, int close) {
  std::string text;
  text.reserve(terms.size() * BYTES_PER_TERM);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const int position = static_cast<int>(i);
    if (i > 0) {
      text += ' ';
      text += ops[i - 1];
      text += ' ';
    }
    if (position == open) text += '(';
    const TermForm& form = TERM_FORMS[static_cast<int>(terms[i].kind)];
    text += form.before;
    char digits[MAX_NUMBER_DIGITS];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, terms[i].number).ptr);
    text += form.after;
    if (position == close) text += ')';
  }
  return text;
}

}  // namespace qinghe
