#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>

namespace qinghe {

/// How the number inside sin(), cos() and tan() is read. The questions carry no
/// unit, so the program takes it in radians; a teacher may ask for degrees.
enum class AngleUnit { Radians, Degrees };

/// What a question's value is, decided exactly from its text.
enum class ValueKind {
  Integer,         ///< a whole number
  Fraction,        ///< a rational number that is not whole, in lowest terms
  Irrational,      ///< a surd or trigonometric value: no whole number or fraction
  DivisionByZero,  ///< a divisor is exactly zero: the question has no value
  Undefined,       ///< another term has no value (tan(90) in degrees)
};

/// The value of one question text, decided exactly from it.
///
/// The exact arithmetic holds every value as a quotient of two polynomials of
/// degree at most one in the question's one trigonometric value, with
/// coefficients of the form c1·√s1 + c2·√s2 + ... (whole c, distinct
/// square-free s). Coefficients are whole numbers of any size, so every text
/// of question form has its exact value, however large its numbers grow.
struct QuestionValue {
  ValueKind kind = ValueKind::Undefined;
  /// For Integer and Fraction the value exactly: denominator > 0, lowest
  /// terms, 1 for Integer. 0 and 1 for the other kinds.
  boost::multiprecision::cpp_int numerator = 0;
  boost::multiprecision::cpp_int denominator = 1;
  /// The value as a double (nearest), for every kind with a value; 0 for the
  /// two without one.
  double approximation = 0.0;
  /// The value rounded correctly to two decimals from its exact value, for
  /// every kind with a value: "176723045180.59", "-3.99", "0.00" (never
  /// "-0.00"). Empty for the two kinds without a value.
  std::string twoDecimals;
  /// For Irrational values built of whole numbers, fractions and square roots
  /// alone (no trigonometric value left in them), a short exact form such as
  /// "76√5 - 14/25" or "2√3 + 1" (ASCII '-' for minus); empty when the value
  /// has none, or none that is short (see question_value.cpp for the rule).
  std::string exactForm;
  /// True when the value of every term, every value an operator makes, in
  /// the order of evaluation (a bracket pair's inner values included), and
  /// the result are all whole numbers >= 0. False for the kinds without a
  /// value.
  bool wholeSteps = false;
  /// For Irrational values, where the magnitude lies beside the magnitude
  /// twoDecimals shows: 1 above it, -1 below it (never on it); 0 for the other
  /// kinds. With it compareMagnitude decides a limit that twoDecimals rounds to.
  int sideOfTwoDecimals = 0;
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
/// Returns nullopt when the text is not of that form.
std::optional<QuestionValue> evaluateQuestion(std::string_view questionText, AngleUnit unit = AngleUnit::Radians);

/// True when the question, read in radians, divides by a divisor that is
/// exactly zero, decided without any floating-point tolerance. False for texts
/// not of question form. Cheap for the generators' questions: every candidate
/// of every paper passes through it.
bool dividesByZero(std::string_view questionText);

/// The value as an answer key shows it: "12", "-37/8", "≈ 12.08" (its
/// twoDecimals), "2√3 + 1 ≈ 4.46" where it has an exactForm,
/// "无意义（除数为0）" for a division by zero and "无意义（正切不存在）" for
/// Undefined.
std::string answerText(const QuestionValue& value);

/// How the absolute value of `value` (a kind with a value) compares with
/// `limit`: -1 below, 0 equal, 1 above; decided exactly (an irrational value
/// is never equal to a whole number).
int compareMagnitude(const QuestionValue& value, std::uint64_t limit);

}  // namespace qinghe
