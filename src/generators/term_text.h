#pragma once

#include <string>
#include <string_view>

namespace qinghe {

// Pieces of a question text, appended to one growing string so that a generator
// builds its whole text in one buffer, without a temporary string per term.
// Numbers are written in decimal without sign, leading zeros or blanks.

/// "²" (C2 B2), written directly after the number of a square.
inline constexpr std::string_view SQUARE_MARK = "\xC2\xB2";
/// "√" (E2 88 9A), written directly before the number of a square root.
inline constexpr std::string_view ROOT_MARK = "\xE2\x88\x9A";

/// The forms a term of a question can take. The three trigonometric forms carry
/// their own parentheses, which are part of the term and no bracket pair.
enum class TermKind { Plain, Square, SquareRoot, Sine, Cosine, Tangent };

/// One term of a question before it is written: its form and its number.
struct Term {
  TermKind kind;
  int number;
};

/// Appends `value` in decimal. Requires value >= 0.
void appendNumber(std::string& out, int value);

/// Appends the text of `term`: 42, 7², √49, sin(30), cos(45) or tan(60).
void appendTerm(std::string& out, Term term);

/// The operator of an operator draw: 0 "+", 1 "-", 2 "*", 3 "/". Requires 0..3.
inline char operatorChar(int opType) { return "+-*/"[opType]; }

/// Appends one operator with a blank on each side.
inline void appendOperator(std::string& out, char op) {
  out.push_back(' ');
  out.push_back(op);
  out.push_back(' ');
}

}  // namespace qinghe
