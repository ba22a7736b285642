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
  Integer,       ///< a whole number
  Fraction,      ///< a rational number that is not whole, in lowest terms
  Irrational,    ///< known only approximately (a surd or a trigonometric value)
  DivisionByZero,  ///< a divisor is exactly zero: the question has no value
  Undefined,     ///< another term has no value (tan(90) in degrees)
};

/// The value of one question text. For Integer and Fraction, `numerator` and
/// `denominator` hold it exactly (denominator > 0, lowest terms, 1 for
/// Integer); `approximation` holds it as a double for every kind but the two
/// without a value.
struct QuestionValue {
  ValueKind kind = ValueKind::Undefined;
  long long numerator = 0;
  long long denominator = 1;
  double approximation = 0.0;
};

/// The value of `questionText`, a question as the generators write it (terms
/// and operators separated by single blanks, at most one bracket pair, terms
/// N, N², √N, sin(N), cos(N), tan(N)), with * and / before + and -, left to
/// right. Returns nullopt when the text is not of that form.
std::optional<QuestionValue> evaluateQuestion(std::string_view questionText,
                                              AngleUnit unit = AngleUnit::Radians);

/// True when the question divides by a divisor that is exactly zero, decided
/// without any floating-point tolerance. False for texts not of question form.
bool dividesByZero(std::string_view questionText);

/// The value as an answer key shows it: "12", "-37/8", "≈ 12.08",
/// "无意义（除数为0）" for a division by zero, and the undefined-term text for
/// Undefined.
std::string answerText(const QuestionValue& value);

}  // namespace qinghe
