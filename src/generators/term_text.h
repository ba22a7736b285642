#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>

namespace qinghe {

// Pieces of a question text, written through a cursor into one std::string that
// the generator sized beforehand to the exact length of the text (the ...Bytes
// functions), so that a question costs at most one allocation (none for a short
// text) and no temporary per term. Every writer returns the cursor after what it
// wrote. Numbers are written in decimal without sign, leading zeros or blanks.

/// The forms a term of a question can take. The three trigonometric forms carry
/// their own parentheses, which are part of the term and no bracket pair.
enum class TermKind { Plain, Square, SquareRoot, Sine, Cosine, Tangent };

/// One term of a question before it is written: its form and its number.
struct Term {
  TermKind kind;
  int number;
};

/// Bytes of one operator with its blanks.
inline constexpr std::size_t OPERATOR_BYTES = 3;

/// Bytes that writeNumber writes for `value`. Requires value >= 0.
inline std::size_t numberBytes(int value) {
  std::size_t bytes = 1;
  for (; value >= 10; value /= 10) ++bytes;
  return bytes;
}

/// Bytes that writeTerm writes for `term`: "²" takes 2, "√" 3, "sin(" and ")" 5.
inline std::size_t termBytes(Term term) {
  const std::size_t extra = term.kind == TermKind::Plain ? 0 : term.kind == TermKind::Square ? 2 : term.kind == TermKind::SquareRoot ? 3 : 5;
  return numberBytes(term.number) + extra;
}

/// Writes `value` in decimal. Requires value >= 0.
inline char* writeNumber(char* out, int value) {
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

/// Writes the text of `term`: 42, 7² (C2 B2 after the number), √49 (E2 88 9A
/// before it), sin(30), cos(45) or tan(60).
inline char* writeTerm(char* out, Term term) {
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
      std::memcpy(out, term.kind == TermKind::Sine ? "sin(" : term.kind == TermKind::Cosine ? "cos(" : "tan(", 4);
      out = writeNumber(out + 4, term.number);
      *out++ = ')';
      return out;
  }
  return out;
}

/// The operator of an operator draw: 0 "+", 1 "-", 2 "*", 3 "/". Requires 0..3.
inline char operatorChar(int opType) { return "+-*/"[opType]; }

/// Writes one operator with a blank on each side.
inline char* writeOperator(char* out, char op) {
  out[0] = ' ';
  out[1] = op;
  out[2] = ' ';
  return out + OPERATOR_BYTES;
}

}  // namespace qinghe
