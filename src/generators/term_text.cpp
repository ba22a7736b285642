#include "generators/term_text.h"

#include <charconv>

namespace qinghe {

void appendNumber(std::string& out, int value) {
  char digits[12];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;  // twelve bytes hold every int
  out.append(digits, end);
}

void appendTerm(std::string& out, Term term) {
  switch (term.kind) {
    case TermKind::Plain:
      appendNumber(out, term.number);
      return;
    case TermKind::Square:
      appendNumber(out, term.number);
      out.append(SQUARE_MARK);
      return;
    case TermKind::SquareRoot:
      out.append(ROOT_MARK);
      appendNumber(out, term.number);
      return;
    case TermKind::Sine:
    case TermKind::Cosine:
    case TermKind::Tangent:
      out.append(term.kind == TermKind::Sine ? "sin(" : term.kind == TermKind::Cosine ? "cos(" : "tan(");
      appendNumber(out, term.number);
      out.push_back(')');
      return;
  }
}

}  // namespace qinghe
