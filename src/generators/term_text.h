#pragma once

#include <cstddef>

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
char* writeNumber(char* out, int value);

/// Writes the text of `term`: 42, 7² (C2 B2 after the number), √49 (E2 88 9A
/// before it), sin(30), cos(45) or tan(60).
char* writeTerm(char* out, Term term);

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
