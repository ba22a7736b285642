#pragma once

#include <span>
#include <string>

namespace qinghe {

/// The forms a term of a question can take: 42, 7², √49, sin(30), cos(45),
/// tan(60). The parentheses of the trigonometric forms belong to the term and
/// are no bracket pair.
enum class TermKind { Plain, Square, SquareRoot, Sine, Cosine, Tangent };

/// One term of a question before it is written: its form and its number.
struct Term {
  TermKind kind;
  int number;
};

/// True for the sine, cosine and tangent forms.
bool isTrigonometric(TermKind kind);

/// The operator of an operator draw: 0 "+", 1 "-", 2 "*", 3 "/". Requires 0..3.
char operatorChar(int opType);

/// Draws the operators between the terms of a question, one draw of 0 to 3
/// each, left to right, into `ops` (see operatorChar).
void drawOperators(std::span<char> ops);

/// Stores in `positions` the positions of the terms whose kind satisfies
/// `eligible`, in ascending order, and returns how many there are: the
/// positions where a bracket pair may open or close.
template <class Eligible>
int eligiblePositions(std::span<const Term> terms, Eligible eligible, std::span<int> positions) {
  int count = 0;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (eligible(terms[i].kind)) positions[static_cast<std::size_t>(count++)] = static_cast<int>(i);
  }
  return count;
}

/// Positions of terms count from 0. A bracket pair opens before the term at
/// `open` and closes after the term at `close`; NO_BRACKET at both for none.
inline constexpr int NO_BRACKET = -1;

/// The question text: the terms in order with " op " between two of them and
/// the bracket pair around terms `open` to `close`. Requires ops.size() + 1 ==
/// terms.size() and non-negative numbers. Shared by every level, so that all
/// question texts are written alike.
std::string writeQuestion(std::span<const Term> terms, std::span<const char> ops, int open, int close);

}  // namespace qinghe
