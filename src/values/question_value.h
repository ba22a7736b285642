#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qinghe {

/// How the number inside sin(), cos() and tan() is read. The questions carry no
/// unit, so the program takes it in radians; a teacher may ask for degrees.
enum class AngleUnit { Radians, Degrees };

/// What a question's value is, decided exactly from its text.
enum class ValueKind {
  Integer,         ///< a whole number
  Fraction,        ///< a rational number that is not whole, in lowest terms
  Irrational,      ///< known only approximately: a surd or trigonometric value, or
                   ///< a value beyond exact reach (see exactRangeExceeded)
  DivisionByZero,  ///< a divisor is exactly zero: the question has no value
  Undefined,       ///< another term has no value (tan(90) in degrees)
};

/// The value of one question text. For Integer and Fraction, `numerator` and
/// `denominator` hold it exactly (denominator > 0, lowest terms, 1 for
/// Integer); `approximation` holds it as a double for every kind but the two
/// without a value.
///
/// The exact arithmetic holds every value as a quotient of two polynomials of
/// degree at most one in the question's one trigonometric value, with
/// coefficients of the form c1·√s1 + c2·√s2 + ... (whole c, distinct
/// square-free s). Its coefficients are whole numbers within ±2^62, and a
/// polynomial holds at most 16 of them. A value that would leave that range is taken on in long double
/// alone: its kind is then Irrational even where the true value is rational,
/// and a divisor known only so is never taken for zero, so that a question is
/// never rejected on a guess. The generators' questions (two to five terms,
/// numbers 1 to 100) never come near that range.
struct QuestionValue {
  ValueKind kind = ValueKind::Undefined;
  long long numerator = 0;
  long long denominator = 1;
  double approximation = 0.0;
  /// True when the value was found in long double alone (see above).
  bool exactRangeExceeded = false;
};

/// The value of `questionText`, a question as the generators write it (terms
/// and operators separated by single blanks, at most one bracket pair, terms
/// N, N², √N, sin(N), cos(N), tan(N)), with * and / before + and -, left to
/// right. N is a decimal number of one to six digits without a leading zero
/// (0 itself is allowed), and at most one term is trigonometric.
///
/// In radians sin, cos and tan of a whole number other than 0 are
/// transcendental: never zero, never undefined. In degrees the values at
/// multiples of 15° (and cos at multiples of 36°, sin at 18° + 36°·k) are taken
/// exactly, e.g. cos(90) is 0, sin(30) is 1/2, sin(45) is √2/2; any other
/// degree value lies outside every field of square roots, which keeps the
/// zero test exact. tan at 90° + 180°·k has no value: Undefined, which wins over
/// a division by zero in the same question.
///
/// Returns nullopt when the text is not of that form, and when a value beyond
/// exact reach (see QuestionValue) comes out infinite or not a number in long
/// double, which no generator's question does.
std::optional<QuestionValue> evaluateQuestion(std::string_view questionText, AngleUnit unit = AngleUnit::Radians);

/// True when the question, read in radians, divides by a divisor that is
/// exactly zero, decided without any floating-point tolerance. False for texts
/// not of question form and for divisors beyond exact reach.
bool dividesByZero(std::string_view questionText);

/// The value as an answer key shows it: "12", "-37/8", "≈ 12.08" (two
/// decimals, "≈ 0.00" for a value that rounds to zero from either side),
/// "无意义（除数为0）" for a division by zero and "无意义（正切不存在）" for
/// Undefined.
std::string answerText(const QuestionValue& value);

}  // namespace qinghe
