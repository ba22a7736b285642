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
      {"√37", "≈ 6.08", "≈ 6.08"},
      {"1 / √2", "≈ 0.71", "≈ 0.71"},
      {"√12 / √3", "2", "2"},
      {"√2 * √3 * √6", "6", "6"},
      {"(√2 + 1) * √2 - √2", "2", "2"},
      {"5 + 3 * (√8 - √2) / √2", "8", "8"},
      {"√6 / (√8 - √2)", "≈ 1.73", "≈ 1.73"},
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
      {"(12 + cos(45) * √9)", "≈ 13.58", "≈ 14.12"},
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
      {"3 / (√12 - √3 * 3)", "≈ -1.73", "≈ -1.73"},
      {"5 / (√50 - 7)", "≈ 70.36", "≈ 70.36"},
      {"1 / (√998002 - 999)", "≈ 1998.00", "≈ 1998.00"},
      {"tan(44) / (37 - 36)", "≈ 0.02", "≈ 0.97"},
      {"1 / (sin(3) - 3 / 7)", "≈ -3.48", "≈ -2.66"},
  };
  for (const KnownValue& c : cases) {
    EXPECT_EQ(answerIn(c.text, AngleUnit::Radians), c.radians) << c.text;
    EXPECT_EQ(answerIn(c.text, AngleUnit::Degrees), c.degrees) << c.text << " in degrees";
    EXPECT_EQ(dividesByZero(c.text), std::string(c.radians) == DIVIDES) << c.text;
  }
}

TEST(QuestionValueTest, ExactValuesAreInLowestTerms) {
  const std::optional<QuestionValue> value = evaluateQuestion("1 - 45 / 8");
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
  EXPECT_FALSE(evaluateQuestion(std::string_view("5 + 3\0", 6)));
  EXPECT_FALSE(dividesByZero("7 / (7 - 7"));
}

TEST(QuestionValueTest, ValuesBeyondExactReachAreApproximateAndNeverAZeroDivisor) {
  const std::optional<QuestionValue> huge = evaluateQuestion("999999² * 999999² * 999999² * 999999² + 1");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->kind, ValueKind::Irrational);
  EXPECT_NEAR(huge->approximation / 1e48, 1.0, 1e-5);

  // The divisor is zero, but beyond exact reach: no rejection on a guess, and
  // its infinite approximation is no value.
  const char* lost = "1 / (999999² * 999999² - 999999² * 999999²)";
  EXPECT_FALSE(dividesByZero(lost));
  EXPECT_FALSE(evaluateQuestion(lost));

  // Within reach the same shape is decided.
  EXPECT_TRUE(dividesByZero("1 / (999999² * 999999 - 999999² * 999999)"));
  const std::optional<QuestionValue> near = evaluateQuestion("999999² * 999999 + 1");
  ASSERT_TRUE(near);
}

QuestionValue valueOf(ValueKind kind, long long numerator, long long denominator, std::string decimals = {},
                      std::string exactForm = {}) {
  QuestionValue value;
  value.kind = kind;
  value.numerator = numerator;
  value.denominator = denominator;
  value.twoDecimals = std::move(decimals);
  value.exactForm = std::move(exactForm);
  return value;
}

TEST(QuestionValueTest, AnswerTextsOfEveryKind) {
  const struct {
    QuestionValue value;
    const char* text;
  } cases[] = {
      {valueOf(ValueKind::Integer, 12, 1, "12.00"), "12"},
      {valueOf(ValueKind::Integer, -3, 1, "-3.00"), "-3"},
      {valueOf(ValueKind::Fraction, -37, 8, "-4.63"), "-37/8"},
      {valueOf(ValueKind::Irrational, 0, 1, "12.08"), "≈ 12.08"},
      {valueOf(ValueKind::Irrational, 0, 1, "4.46", "2√3 + 1"), "2√3 + 1 ≈ 4.46"},
      {valueOf(ValueKind::DivisionByZero, 0, 1), "无意义（除数为0）"},
      {valueOf(ValueKind::Undefined, 0, 1), "无意义（正切不存在）"},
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
      if (judged != Reference::Value && kind == Reference::Value) kind = judged;
      product /= next;
    } else {
      sum += sign * product;
      scale += std::fabs(product);
      product = next;
      sign = ops[i] == '+' ? 1 : -1;
    }
  }
  scale += std::fabs(product);
  return sum + sign * product;
}

Reference referenceValue(const ParsedQuestion& q, AngleUnit unit) {
  Reference reference;
  bool noTangent = false;
  std::vector<long double> terms;
  for (int i = 0; i < q.termCount; ++i) terms.push_back(termValue(q.terms[i], unit, noTangent));
  if (noTangent) return {Reference::NoTangent, 0};

  // The outer run, with the bracket pair collapsed into one value.
  std::vector<long double> values;
  std::vector<long double> scales;
  std::vector<char> ops;
  for (int i = 0; i < q.termCount; ++i) {
    if (i > 0) ops.push_back(q.operators[i - 1]);
    if (i == q.open) {
      const std::vector<long double> inner(terms.begin() + q.open, terms.begin() + q.close + 1);
      const std::vector<long double> innerScales(inner.size(), 0);
      const std::vector<char> innerOps(q.operators + q.open, q.operators + q.close);
      long double scale = 0;
      values.push_back(evaluateRun(inner, innerScales, innerOps, reference.kind, scale));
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

bool isPerfectSquare(int n) {
  const int root = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
  return root * root == n;
}

struct LevelRun {
  const char* name;
  std::unique_ptr<MathQuestionGenerator> (*make)();
};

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
            if (value->kind == ValueKind::Integer || value->kind == ValueKind::Fraction) {
              ASSERT_GT(value->denominator, 0) << text;
              ASSERT_EQ(gcd(value->numerator, value->denominator), 1) << text;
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

INSTANTIATE_TEST_SUITE_P(Levels, SeededQuestionValueTest,
                         ::testing::Values(LevelRun{"primary", &makeGenerator<PrimaryQuestionGenerator>},
                                           LevelRun{"middle", &makeGenerator<MiddleQuestionGenerator>},
                                           LevelRun{"high", &makeGenerator<HighQuestionGenerator>}),
                         [](const ::testing::TestParamInfo<LevelRun>& run) { return std::string(run.param.name); });

}  // namespace
}  // namespace qinghe
