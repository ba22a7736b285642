#include "values/question_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "generators/high_question_generator.h"
#include "generators/middle_question_generator.h"
#include "generators/primary_question_generator.h"
#include "generators/question_parse.h"

namespace qinghe {
namespace {

// A text without a value becomes a marker that equals no expected answer, so a rejected row fails
// with a readable mismatch instead of dereferencing an empty optional.
std::string answerIn(std::string_view text, AngleUnit unit) {
  const std::optional<QuestionValue> value = evaluateQuestion(text, unit);
  return value ? answerText(*value) : "(not a question)";
}

// Each text with its answer in radians and in degrees.
struct KnownValue {
  const char* text;
  const char* radians;
  const char* degrees;
};

constexpr const char* DIVIDES = "无意义（除数为0）";
constexpr const char* NO_TANGENT = "无意义（正切不存在）";

TEST(QuestionValueTest, KnownValuesOfEveryForm) {
  const KnownValue cases[] = {
      // Whole numbers, with * and / before + and -, left to right.
      {"12 + 30", "42", "42"},
      {"2 + 3 * 4", "14", "14"},
      {"100 - 50 - 25", "25", "25"},
      {"64 / 8 / 2", "4", "4"},
      {"2 * (3 + 4)", "14", "14"},
      {"(72 - 34 + 6) / 4", "11", "11"},
      {"0 / 5", "0", "0"},
      // Fractions in lowest terms, the sign in front.
      {"10 / 4", "5/2", "5/2"},
      {"3 / 4 * 2", "3/2", "3/2"},
      {"7 / (2 + 3)", "7/5", "7/5"},
      {"1 - 45 / 8", "-37/8", "-37/8"},
      {"3 - 40", "-37", "-37"},
      // Squares and square roots: of squares exact, of others irrational,
      // and sums of roots that cancel or leave a rational quotient.
      {"7² - 3", "46", "46"},
      {"100² / 3", "10000/3", "10000/3"},
      {"√49 + 1", "8", "8"},
      {"√37", "√37 ≈ 6.08", "√37 ≈ 6.08"},
      {"1 / √2", "√2/2 ≈ 0.71", "√2/2 ≈ 0.71"},
      {"√12 / √3", "2", "2"},
      {"√2 * √3 * √6", "6", "6"},
      {"(√2 + 1) * √2 - √2", "2", "2"},
      {"5 + 3 * (√8 - √2) / √2", "8", "8"},
      {"√6 / (√8 - √2)", "√3 ≈ 1.73", "√3 ≈ 1.73"},
      {"√6 / (√8 - √2) * √3", "3", "3"},
      // Trigonometry: radians by default; in degrees the exact angles.
      {"sin(30) * 2", "≈ -1.98", "1"},
      {"tan(45)", "≈ 1.62", "1"},
      {"cos(90) + 1", "≈ 0.55", "1"},
      {"sin(60) * √3", "≈ -0.53", "3/2"},
      {"sin(18) * 4 - √5", "≈ -5.24", "-1"},
      {"cos(36) * 4 - √5", "≈ -2.75", "1"},
      {"tan(15) * (2 + √3)", "≈ -3.19", "1"},
      {"(3 - 3) * tan(5) + 2", "2", "2"},
      {"sin(100) + 1", "≈ 0.49", "≈ 1.98"},
      {"(12 + cos(45) * √9)", "≈ 13.58", "3√2/2 + 12 ≈ 14.12"},
      {"5 / cos(90)", "≈ -11.16", DIVIDES},
      {"2 / (√2 * sin(45) - 1)", "≈ 9.83", DIVIDES},
      {"tan(90) + 1", "≈ -1.00", NO_TANGENT},
      {"tan(90) / (3 - 3)", DIVIDES, NO_TANGENT},
      // Zero divisors: a term, a bracket, a bracket that itself divides.
      {"5 / 0", DIVIDES, DIVIDES},
      {"5 / 0²", DIVIDES, DIVIDES},
      {"5 / √0", DIVIDES, DIVIDES},
      {"5 / sin(0) + 1", DIVIDES, DIVIDES},
      {"1 + 5 / tan(0)", DIVIDES, DIVIDES},
      {"5 / cos(0)", "5", "5"},
      {"7 / (7 - 7)", DIVIDES, DIVIDES},
      {"16 / (2 - 2) + 32", DIVIDES, DIVIDES},
      {"72 - 34 + 6 / (1 - 1)", DIVIDES, DIVIDES},
      {"5 / (√49 - 7)", DIVIDES, DIVIDES},
      {"3 / (√12 - √3 * 2)", DIVIDES, DIVIDES},
      {"9 / (2² - 4)", DIVIDES, DIVIDES},
      {"5 / (8 / 4 - 2)", DIVIDES, DIVIDES},
      {"tan(44) / (37 - 37)", DIVIDES, DIVIDES},
      {"(2 + 3) / 0 * 4", DIVIDES, DIVIDES},
      // Divisors close to zero that are not zero.
      {"3 / (√12 - √3 * 3)", "-√3 ≈ -1.73", "-√3 ≈ -1.73"},
      {"5 / (√50 - 7)", "25√2 + 35 ≈ 70.36", "25√2 + 35 ≈ 70.36"},
      {"1 / (√998002 - 999)", "√998002 + 999 ≈ 1998.00", "√998002 + 999 ≈ 1998.00"},
      {"tan(44) / (37 - 36)", "≈ 0.02", "≈ 0.97"},
      {"1 / (sin(3) - 3 / 7)", "≈ -3.48", "≈ -2.66"},
  };
  for (const KnownValue& c : cases) {
    EXPECT_EQ(answerIn(c.text, AngleUnit::Radians), c.radians) << c.text;
    EXPECT_EQ(answerIn(c.text, AngleUnit::Degrees), c.degrees) << c.text << " in degrees";
    EXPECT_EQ(dividesByZero(c.text), std::string(c.radians) == DIVIDES) << c.text;
  }
}

// Looks at the fields behind the answer text. 1 - 45 / 8 is 8/8 - 45/8 = -37/8, with the sign on
// the numerator, and √8 * √2 is √16, so two surds must end as the integer 4 over 1.
TEST(QuestionValueTest, ExactValuesAreInLowestTerms) {
  const std::optional<QuestionValue> value = evaluateQuestion("1 - 45 / 8");
  // The fatal form ends the test here when there is no value, which keeps the dereferences below
  // valid.
  ASSERT_TRUE(value);
  EXPECT_EQ(value->kind, ValueKind::Fraction);
  EXPECT_EQ(value->numerator, -37);
  EXPECT_EQ(value->denominator, 8);
  EXPECT_DOUBLE_EQ(value->approximation, -4.625);
  const std::optional<QuestionValue> whole = evaluateQuestion("√8 * √2");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->kind, ValueKind::Integer);
  EXPECT_EQ(whole->numerator, 4);
  EXPECT_EQ(whole->denominator, 1);
}

TEST(QuestionValueTest, TextsNotOfQuestionFormHaveNoValue) {
  const char* texts[] = {
      "",
      "abc",
      "5 +  3",
      " 5 + 3",
      "5 + 3 ",
      "5+3",
      "5 x 3",
      "5 ++ 3",
      "(5 + 3",
      "5 + 3)",
      ")5 + 3(",
      "(1 + (2 + 3))",
      "(1 + 2) * (3 + 4)",
      "05 + 3",
      "1234567 + 1",
      "sin(3) + cos(4)",
      "sin(3 + 4",
      "√ 4",
      "√-4",
      "5²²",
      "sin(30)²",
      "5 + \n3",
      "5 + 1.5",
  };
  for (const char* text : texts) EXPECT_FALSE(evaluateQuestion(text)) << text;
  // The explicit length of 6 keeps the trailing NUL inside the view. Passed as a plain C string,
  // the text would end before it and read as the valid 5 + 3.
  EXPECT_FALSE(evaluateQuestion(std::string_view("5 + 3\0", 6)));
  // The bracket would come to zero, but it is never closed, so the text is no question and must
  // not be reported as a zero divisor.
  EXPECT_FALSE(dividesByZero("7 / (7 - 7"));
}

// Questions whose numbers leave the fast range of the arithmetic: products
// beyond 2^62 and more distinct square roots than its fixed entries hold.
TEST(QuestionValueTest, ValuesOfAnySizeAreExact) {
  const struct {
    const char* text;
    const char* answer;
  } cases[] = {
      {"262144 * 262144 * 262144 * 512 - 1", "9223372036854775807"},
      {"262144 * 262144 * 262144 * 512", "9223372036854775808"},
      {"0 - 262144 * 262144 * 262144 * 512 - 1", "-9223372036854775809"},
      {"999999² * 999999² * 999999² * 999999² + 1", "999992000027999944000069999944000027999992000002"},
      {"1 / (999999² * 999999² * 999999²)", "1/999994000014999980000014999994000001"},
      {"(999999² * 999999² * 999999² + 1) / 2", "499997000007499990000007499997000001"},
      {"√2 * 999999² * 999999² * 999999² - √2 * 999999² * 999999² * 999999² + 5", "5"},
      // Large equal terms cancel exactly, so their difference divides by zero.
      {"1 / (999999² * 999999² * 999999² - 999999² * 999999² * 999999²)", DIVIDES},
      {"1 / (999999² * 999999² - 999999² * 999999²)", DIVIDES},
      {"7 + 5 / (999999² * 999999² * 999999 - 999999 * 999999² * 999999²)", DIVIDES},
      {"1 / (√3 * 999999² * 999999² * 999999² - √3 * 999999² * 999999² * 999999²)", DIVIDES},
      // Seventeen distinct square roots.
      {"√2 + √3 + √5 + √7 + √11 + √13 + √17 + √19 + √23 + √29 + √31 + √37 + √41 + √43 + √47 + √53 + √59", "≈ 80.04"},
      {"sin(3) * 999999² * 999999² * 999999² * 999999²", "≈ 141118879103754095485933706108605706007166203782.60"},
      {"√999983 * 999999² * 999999² * 999999²", "≈ 999985500029874762185722937671276676925.45"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answerIn(c.text, AngleUnit::Radians), c.answer) << c.text;
    EXPECT_EQ(dividesByZero(c.text), std::string(c.answer) == DIVIDES) << c.text;
  }
}

// Values just beside a boundary between two hundredths, where a long double
// evaluation rounds the wrong way, and rationals that lie on one: an exact tie
// is rounded away from zero.
TEST(QuestionValueTest, TwoDecimalsAreRoundedFromTheExactValue) {
  const struct {
    const char* text;
    AngleUnit unit;
    const char* twoDecimals;
  } cases[] = {
      {"√22 * sin(78) * (38² * 75² * 95²)", AngleUnit::Radians, "176723045180.59"},  // …180.594998
      {"√223 * 7510² * 9666² / 200", AngleUnit::Radians, "393455745434486.93"},      // …486.925005
      {"√266 * 6410² * 8599² / 536", AngleUnit::Radians, "92445970396597.99"},       // …597.985002
      {"√879 * 8914² * 8323² / 925", AngleUnit::Radians, "176424036196370.89"},      // …370.894999
      {"√22 * sin(78) * (38² * 75² * 95²)", AngleUnit::Degrees, "336319977275.40"},  // …275.395932
      // The whole number up to 10^6 nearest to a multiple of π/2.
      {"tan(573204)", AngleUnit::Radians, "-3402633.80"},
      {"√25 * 7049² * 3223² / 616", AngleUnit::Radians, "4189526331423.13"},  // …423.125
      {"1 - 45 / 8", AngleUnit::Radians, "-4.63"},
      {"1 / 8", AngleUnit::Radians, "0.13"},
      {"0 - 1 / 200", AngleUnit::Radians, "-0.01"},
      {"0 - 1 / 201", AngleUnit::Radians, "0.00"},
      {"1 / (3 - √10) / 999999", AngleUnit::Radians, "0.00"},  // -0.0000061…
      {"5 / 0", AngleUnit::Radians, ""},
  };
  for (const auto& c : cases) {
    const std::optional<QuestionValue> value = evaluateQuestion(c.text, c.unit);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->twoDecimals, c.twoDecimals) << c.text;
  }
}

// The exact form rationalises a denominator of square roots, and is left out
// where it would be longer than the decimals are worth.
TEST(QuestionValueTest, ShortExactFormsOfSurdsAndFractions) {
  const struct {
    const char* text;
    AngleUnit unit;
    const char* exactForm;
  } cases[] = {
      {"√80 * 19 - 84 / 150", AngleUnit::Radians, "76√5 - 14/25"},
      {"√12 + 1", AngleUnit::Radians, "2√3 + 1"},
      {"1 / (√2 + √3)", AngleUnit::Radians, "-√2 + √3"},
      {"1 / (1 + √2 + √3)", AngleUnit::Radians, "√2/4 - √6/4 + 1/2"},
      {"√3 / 6", AngleUnit::Radians, "√3/6"},
      {"0 - √7", AngleUnit::Radians, "-√7"},
      {"sin(45) * 3 + 1 / 7", AngleUnit::Degrees, "3√2/2 + 1/7"},
      {"tan(15)", AngleUnit::Degrees, "-√3 + 2"},
      // Trigonometric values left in the value have no exact form.
      {"sin(45) * 3 + 1 / 7", AngleUnit::Radians, ""},
      {"sin(10)", AngleUnit::Degrees, ""},
      // Too many terms, or too long.
      {"√2 + √3 + √5 + √7", AngleUnit::Radians, ""},
      {"√999983 / 999979 + 999961 / 999959", AngleUnit::Radians, ""},
      {"1 / (√2 + √3 + √5 + √7 + √11 + √13)", AngleUnit::Radians, ""},
  };
  for (const auto& c : cases) {
    const std::optional<QuestionValue> value = evaluateQuestion(c.text, c.unit);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->kind, ValueKind::Irrational) << c.text;
    EXPECT_EQ(value->exactForm, c.exactForm) << c.text;
  }
}

TEST(QuestionValueTest, WholeStepsFollowEveryValueInTheOrderOfEvaluation) {
  const struct {
    const char* text;
    AngleUnit unit;
    bool wholeSteps;
  } cases[] = {
      {"7 + 5 - 9", AngleUnit::Radians, true},
      {"7 - 9 + 5", AngleUnit::Radians, false},  // 7 - 9 = -2
      {"6 / 4 * 2", AngleUnit::Radians, false},  // 6 / 4 = 3/2
      {"2 * 6 / 4", AngleUnit::Radians, true},
      {"(8 - 3) * 2", AngleUnit::Radians, true},
      {"10 - (3 - 7) * 2", AngleUnit::Radians, false},  // inside the bracket
      {"(3 - 2 - 1) * 5", AngleUnit::Radians, true},    // zero is whole
      {"1 / 2 + 1 / 2", AngleUnit::Radians, false},
      {"3 - 8 / 2", AngleUnit::Radians, false},  // the result
      {"√9 + 1", AngleUnit::Radians, true},
      {"√8 * √2", AngleUnit::Radians, false},  // √8 is no whole number
      {"12²", AngleUnit::Radians, true},
      {"sin(0) + 5", AngleUnit::Radians, true},
      {"cos(0) * 3", AngleUnit::Radians, true},
      {"cos(60) * 2", AngleUnit::Radians, false},
      {"cos(60) * 2", AngleUnit::Degrees, false},  // cos(60°) = 1/2
      {"tan(45) * 3", AngleUnit::Degrees, true},
      {"999999² * 999999² * 999999² - 1", AngleUnit::Radians, true},
      {"1 - 999999² * 999999² * 999999² + 999999² * 999999² * 999999²", AngleUnit::Radians, false},
      {"5 / 0", AngleUnit::Radians, false},
      {"tan(90) + 1", AngleUnit::Degrees, false},
  };
  for (const auto& c : cases) {
    const std::optional<QuestionValue> value = evaluateQuestion(c.text, c.unit);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->wholeSteps, c.wholeSteps) << c.text << (c.unit == AngleUnit::Degrees ? " in degrees" : "");
  }
}

TEST(QuestionValueTest, MagnitudesCompareExactlyWithALimit) {
  const struct {
    const char* text;
    std::uint64_t limit;
    int comparison;
  } cases[] = {
      {"100", 100, 0},
      {"101", 100, 1},
      {"0 - 100", 100, 0},
      {"0 - 100", 99, 1},
      {"201 / 2", 100, 1},
      {"199 / 2", 100, -1},
      {"0 - 199 / 2", 99, 1},
      {"0", 0, 0},
      {"1 / 999999²", 0, 1},
      // Irrational values are never equal to a whole number, even where the
      // decimals show the limit itself.
      {"100 - √2 / 1000", 100, -1},  // 99.9986, shown as 100.00
      {"√10001", 100, 1},            // 100.0050, shown as 100.00
      {"0 - 100 - √2 / 1000", 100, 1},
      {"√2", 1, 1},
      {"√2", 2, -1},
      {"0 - √2 / 999999", 0, 1},
      {"√96 / (50 + 60)", 1, -1},  // 0.089, shown as 0.09
      {"√96 / (50 + 60)", 0, 1},
      {"262144 * 262144 * 262144 * 512", 1000000000000, 1},
      {"262144 * 262144 * 262144 * 1024 - 1", 18446744073709551615u, 0},
      {"262144 * 262144 * 262144 * 1024", 18446744073709551615u, 1},
  };
  for (const auto& c : cases) {
    const std::optional<QuestionValue> value = evaluateQuestion(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(compareMagnitude(*value, c.limit), c.comparison) << c.text << " against " << c.limit;
  }
}

QuestionValue valueOf(ValueKind kind, boost::multiprecision::cpp_int numerator = 0,
                      boost::multiprecision::cpp_int denominator = 1, std::string twoDecimals = "",
                      std::string exactForm = "") {
  QuestionValue value;
  value.kind = kind;
  value.numerator = std::move(numerator);
  value.denominator = std::move(denominator);
  value.twoDecimals = std::move(twoDecimals);
  value.exactForm = std::move(exactForm);
  return value;
}

TEST(QuestionValueTest, AnswerTextsOfEveryKind) {
  const struct {
    QuestionValue value;
    const char* text;
  } cases[] = {
      {valueOf(ValueKind::Integer, 12), "12"},
      {valueOf(ValueKind::Integer, -3), "-3"},
      {valueOf(ValueKind::Integer, boost::multiprecision::cpp_int("-9223372036854775809")), "-9223372036854775809"},
      {valueOf(ValueKind::Fraction, -37, 8), "-37/8"},
      {valueOf(ValueKind::Irrational, 0, 1, "12.08"), "≈ 12.08"},
      {valueOf(ValueKind::Irrational, 0, 1, "4.46", "2√3 + 1"), "2√3 + 1 ≈ 4.46"},
      {valueOf(ValueKind::DivisionByZero), "无意义（除数为0）"},
      {valueOf(ValueKind::Undefined), "无意义（正切不存在）"},
  };
  for (const auto& c : cases) EXPECT_EQ(answerText(c.value), c.text) << c.text;
}

// --- The generators' questions against a long double evaluation ------------

using testing::ParsedKind;
using testing::ParsedQuestion;

// A reference value: the number, or that a divisor came out zero, or that a
// tangent has no value. Zero is judged with a tolerance, which is what the
// exact evaluation must do without; a divisor in the band between "clearly
// zero" and "clearly not" leaves the reference undecided.
struct Reference {
  enum Kind { Value, ZeroDivisor, NoTangent, Undecided } kind = Value;
  long double value = 0;
};

constexpr long double PI = 3.14159265358979323846264338327950288L;

// cos(90°) and the like come out a rounding error away from zero.
long double snapToZero(long double x) { return std::fabs(x) < 1e-15L ? 0 : x; }

// The unit affects only the trigonometric kinds. noTangent is set but never cleared here, so a
// caller can pass the same flag for a whole question and learn whether one of its tangents was
// missing.
long double termValue(const testing::ParsedTerm& term, AngleUnit unit, bool& noTangent) {
  const long double n = term.number;
  const long double angle = unit == AngleUnit::Degrees ? n * PI / 180 : n;
  switch (term.kind) {
    case ParsedKind::Plain: return n;
    case ParsedKind::Square: return n * n;
    case ParsedKind::SquareRoot: return std::sqrt(n);
    case ParsedKind::Sine: return snapToZero(std::sin(angle));
    case ParsedKind::Cosine: return snapToZero(std::cos(angle));
    case ParsedKind::Tangent: break;
  }
  // The cosine is tested because std::tan near a pole returns a huge finite number instead of
  // signalling anything. The value returned below is then meaningless, and referenceValue discards
  // it.
  if (snapToZero(std::cos(angle)) == 0) noTangent = true;
  return snapToZero(std::tan(angle));
}

// A divisor is zero when it is small beside `scale`, the sum of the absolute
// values of the products it was summed from (0 for a term), and undecided in
// the band above that.
Reference::Kind judgeDivisor(long double divisor, long double scale) {
  divisor = std::fabs(divisor);
  if (scale == 0 ? divisor < 1e-15L : divisor < 1e-12L * scale) return Reference::ZeroDivisor;
  if (scale != 0 && divisor < 1e-6L * scale) return Reference::Undecided;
  return Reference::Value;
}

// Evaluates values[0] op[0] values[1] ... as a sum of products, judging each
// divisor; `scale` receives the sum of the absolute values of the products.
long double evaluateRun(const std::vector<long double>& values, const std::vector<long double>& scales,
                        const std::vector<char>& ops, Reference::Kind& kind, long double& scale) {
  long double sum = 0;
  long double product = values[0];
  int sign = 1;
  scale = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const long double next = values[i + 1];
    if (ops[i] == '*') {
      product *= next;
    } else if (ops[i] == '/') {
      const Reference::Kind judged = judgeDivisor(next, scales[i + 1]);
      // The first judgement other than Value is kept. As kind comes from the caller, a finding
      // inside the bracket also survives the outer run.
      if (judged != Reference::Value && kind == Reference::Value) kind = judged;
      // The division is carried out even by zero. The infinity or NaN that may result does no
      // harm, because the caller looks at kind before using the number.
      product /= next;
    } else {
      sum += sign * product;
      scale += std::fabs(product);
      product = next;
      sign = ops[i] == '+' ? 1 : -1;
    }
  }
  // No operator follows the last product, so it is added after the loop.
  scale += std::fabs(product);
  return sum + sign * product;
}

Reference referenceValue(const ParsedQuestion& q, AngleUnit unit) {
  Reference reference;
  bool noTangent = false;
  std::vector<long double> terms;
  for (int i = 0; i < q.termCount; ++i) terms.push_back(termValue(q.terms[i], unit, noTangent));
  // A missing tangent outranks a zero divisor, so tan(90) / (3 - 3) in degrees is reported as
  // having no tangent.
  if (noTangent) return {Reference::NoTangent, 0};

  // The outer run, with the bracket pair collapsed into one value.
  std::vector<long double> values;
  std::vector<long double> scales;
  std::vector<char> ops;
  // operators[i - 1] stands before term i. For 2 * (3 + 4) - 5 the bracket spans terms 1 to 2, so
  // values become 2, 7, 5 and ops become * and -. Setting i to q.close makes the next pass start
  // after the bracket, and the inner + never reaches the outer run.
  for (int i = 0; i < q.termCount; ++i) {
    if (i > 0) ops.push_back(q.operators[i - 1]);
    if (i == q.open) {
      const std::vector<long double> inner(terms.begin() + q.open, terms.begin() + q.close + 1);
      const std::vector<long double> innerScales(inner.size(), 0);
      const std::vector<char> innerOps(q.operators + q.open, q.operators + q.close);
      long double scale = 0;
      values.push_back(evaluateRun(inner, innerScales, innerOps, reference.kind, scale));
      // The scale of the bracket goes along with its value, so that a bracket used as divisor is
      // judged against the products it was summed from and not by the absolute limit for a single
      // term.
      scales.push_back(scale);
      i = q.close;
    } else {
      values.push_back(terms[static_cast<std::size_t>(i)]);
      scales.push_back(0);
    }
  }
  long double scale = 0;
  reference.value = evaluateRun(values, scales, ops, reference.kind, scale);
  return reference;
}

// An exact form as a question text: "3√2/2 - 1/7" as "0 + 3 * √2 / 2 - 1 / 7".
std::string questionOfExactForm(std::string_view form) {
  std::string text = form.starts_with("-") ? "0 " : "0 + ";
  for (std::size_t i = 0; i < form.size(); ++i) {
    const char c = form[i];
    if (c == '/') {
      text += " / ";
    } else if (c == '-' && i == 0) {
      text += "- ";
    } else {
      if (form.substr(i).starts_with("√") && i > 0 && form[i - 1] >= '0' && form[i - 1] <= '9') text += " * ";
      text += c;
    }
  }
  return text;
}

// True when no number in `text` has more digits than a question's may.
bool numbersFitAQuestion(std::string_view text) {
  std::size_t run = 0;
  for (const char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 6) return false;
  }
  return true;
}

// Rounds the root and squares it back, so the result does not depend on an exact floating-point
// root: 48 gives 6.93, rounded to 7, and 49 is not 48.
bool isPerfectSquare(int n) {
  const int root = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
  return root * root == n;
}

// Holds a factory function and not a generator, which keeps the parameter copyable and gives each
// test its own generator.
struct LevelRun {
  const char* name;
  std::unique_ptr<MathQuestionGenerator> (*make)();
};

// Returns the base pointer type, so that every instantiation fits the one function pointer type in
// LevelRun.
template <class Generator>
std::unique_ptr<MathQuestionGenerator> makeGenerator() {
  return std::make_unique<Generator>();
}

class SeededQuestionValueTest : public ::testing::TestWithParam<LevelRun> {};

TEST_P(SeededQuestionValueTest, AgreesWithALongDoubleEvaluation) {
  const std::string level = GetParam().name;
  const std::unique_ptr<MathQuestionGenerator> generator = GetParam().make();
  int zeroDivisors = 0;
  for (const unsigned seed : testing::SEEDS) {
    testing::forSeededQuestions(
        *generator, seed, testing::QUESTIONS_PER_SEED, [&](const std::string& text, std::size_t) {
          const ParsedQuestion parsed = testing::parseQuestion(text);
          ASSERT_EQ(parsed.error, nullptr) << text;
          for (const AngleUnit unit : {AngleUnit::Radians, AngleUnit::Degrees}) {
            const std::optional<QuestionValue> value = evaluateQuestion(text, unit);
            ASSERT_TRUE(value) << text;
            const Reference reference = referenceValue(parsed, unit);
            const bool inDegrees = unit == AngleUnit::Degrees;
            if (!inDegrees) {
              ASSERT_EQ(dividesByZero(text), value->kind == ValueKind::DivisionByZero) << text;
            }
            ASSERT_NE(reference.kind, Reference::Undecided) << text << (inDegrees ? " in degrees" : "");
            if (reference.kind == Reference::NoTangent) {
              ASSERT_EQ(value->kind, ValueKind::Undefined) << text;
              continue;
            }
            ASSERT_NE(value->kind, ValueKind::Undefined) << text << (inDegrees ? " in degrees" : "");
            if (reference.kind == Reference::ZeroDivisor) {
              ASSERT_EQ(value->kind, ValueKind::DivisionByZero) << text << (inDegrees ? " in degrees" : "");
              if (!inDegrees) ++zeroDivisors;
              continue;
            }
            ASSERT_NE(value->kind, ValueKind::DivisionByZero) << text << (inDegrees ? " in degrees" : "");
            const long double tolerance = 1e-9L * std::max(1.0L, std::fabs(reference.value));
            ASSERT_NEAR(value->approximation, static_cast<double>(reference.value), static_cast<double>(tolerance))
                << text << (inDegrees ? " in degrees" : "");
            // The decimals are the value to the nearest hundredth.
            ASSERT_NEAR(std::stold(value->twoDecimals), reference.value, 0.005L + tolerance)
                << text << (inDegrees ? " in degrees" : "");
            if (!value->exactForm.empty() && numbersFitAQuestion(value->exactForm)) {
              // The exact form, read back as a question, has the same value.
              const std::optional<QuestionValue> form = evaluateQuestion(questionOfExactForm(value->exactForm));
              ASSERT_TRUE(form) << text << " as " << value->exactForm;
              ASSERT_EQ(form->exactForm, value->exactForm) << text;
              ASSERT_EQ(form->twoDecimals, value->twoDecimals) << text;
            }
            if (value->kind == ValueKind::Integer || value->kind == ValueKind::Fraction) {
              ASSERT_GT(value->denominator, 0) << text;
              ASSERT_EQ(boost::multiprecision::gcd(value->numerator, value->denominator), 1) << text;
              ASSERT_EQ(value->kind == ValueKind::Integer, value->denominator == 1) << text;
            }
            // Without a surd or a trigonometric value nothing is irrational.
            bool mayBeIrrational = false;
            for (int i = 0; i < parsed.termCount; ++i) {
              const testing::ParsedTerm& term = parsed.terms[i];
              if ((term.kind == ParsedKind::SquareRoot && !isPerfectSquare(term.number)) ||
                  (term.kind != ParsedKind::Plain && term.kind != ParsedKind::Square &&
                   term.kind != ParsedKind::SquareRoot)) {
                mayBeIrrational = true;
              }
            }
            if (!mayBeIrrational) {
              ASSERT_NE(value->kind, ValueKind::Irrational) << text;
            }
          }
        });
  }
  // The run meets zero divisors at every level, so it shows that they are found.
  EXPECT_GT(zeroDivisors, 0) << level;
}

// The last argument names the instances after their level. Test names must be unique and may hold
// only letters, digits and underscores, so a new level needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Levels, SeededQuestionValueTest,
                         ::testing::Values(LevelRun{"primary", &makeGenerator<PrimaryQuestionGenerator>},
                                           LevelRun{"middle", &makeGenerator<MiddleQuestionGenerator>},
                                           LevelRun{"high", &makeGenerator<HighQuestionGenerator>}),
                         [](const ::testing::TestParamInfo<LevelRun>& run) { return std::string(run.param.name); });

}  // namespace
}  // namespace qinghe
