/*
 * Writes a term through a cursor: writeTerm puts the form's bytes around the digits from
 * writeNumber, and both return the position after the last byte, adding no terminator.
 */
#include "generators/term_text.h"

#include <charconv>
#include <cstring>

namespace qinghe {

// Takes the digits by division: 407 gives 4, then 40 % 10 = 0, then 7. Requires value >= 0, since
// the first branch takes everything below 10.
char* writeNumber(char* out, int value) {
  // Question numbers have one to three digits; those skip the general conversion.
  if (value < 10) {
    *out++ = static_cast<char>('0' + value);
  } else if (value < 100) {
    *out++ = static_cast<char>('0' + value / 10);
    *out++ = static_cast<char>('0' + value % 10);
  } else if (value < 1000) {
    *out++ = static_cast<char>('0' + value / 100);
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
  } else {
    out = std::to_chars(out, out + numberBytes(value), value).ptr;
  }
  return out;
}

char* writeTerm(char* out, Term term) {
  switch (term.kind) {
    case TermKind::Plain:
      return writeNumber(out, term.number);
    case TermKind::Square:
      out = writeNumber(out, term.number);
      std::memcpy(out, "\xC2\xB2", 2);  // ²
      return out + 2;
    case TermKind::SquareRoot:
      std::memcpy(out, "\xE2\x88\x9A", 3);  // √
      return writeNumber(out + 3, term.number);
    case TermKind::Sine:
    case TermKind::Cosine:
    case TermKind::Tangent:
      // Each name with its parenthesis is four bytes, so one copy length and one cursor step fit
      // all three.
      std::memcpy(out, term.kind == TermKind::Sine ? "sin(" : term.kind == TermKind::Cosine ? "cos(" : "tan(", 4);
      out = writeNumber(out + 4, term.number);
      *out++ = ')';
      return out;
  }
  return out;
}

}  // namespace qinghe
