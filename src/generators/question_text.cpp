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

// " + " between two terms.
constexpr std::size_t OPERATOR_BYTES = 3;

}  // namespace

bool isTrigonometric(TermKind kind) {
  return kind == TermKind::Sine || kind == TermKind::Cosine || kind == TermKind::Tangent;
}

char operatorChar(int opType) { return "+-*/"[opType]; }

void drawOperators(std::span<char> ops) {
  for (char& op : ops) op = operatorChar(randomInRange(0, 3));
}

std::string writeQuestion(std::span<const Term> terms, std::span<const char> ops, int open, int close) {
  // Room for the longest text these terms can give, so that the text is never
  // moved while it is written, and a short one stays inside the string itself.
  std::size_t longest = 2 + (terms.empty() ? 0 : OPERATOR_BYTES * (terms.size() - 1));
  for (const Term& term : terms) {
    const TermForm& form = TERM_FORMS[static_cast<int>(term.kind)];
    longest += form.before.size() + (term.number < 1000 ? 3 : MAX_NUMBER_DIGITS) + form.after.size();
  }
  std::string text;
  text.reserve(longest);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const int position = static_cast<int>(i);
    if (i > 0) text.append({' ', ops[i - 1], ' '});
    if (position == open) text += '(';
    const TermForm& form = TERM_FORMS[static_cast<int>(terms[i].kind)];
    // Most terms are plain: their empty parts are not appended at all.
    if (!form.before.empty()) text += form.before;
    char digits[MAX_NUMBER_DIGITS];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, terms[i].number).ptr);
    if (!form.after.empty()) text += form.after;
    if (position == close) text += ')';
  }
  return text;
}

}  // namespace qinghe
