// Fuzzes the reading and exact evaluation of question texts in both angle
// units: no input may crash or overflow, an exact value is in lowest terms, an
// approximation is finite and agrees with the decimals, only an irrational
// value has an exact form, and the zero-divisor test agrees with the value.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

#include "values/question_value.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "question value invariant broken: %s\n", what);
  std::abort();
}

// The decimals are the approximation to the nearest hundredth, never "-0.00".
void checkDecimals(const qinghe::QuestionValue& value) {
  check(value.twoDecimals != "-0.00", "a negative zero");
  const std::size_t point = value.twoDecimals.find('.');
  check(point != std::string::npos && point + 3 == value.twoDecimals.size(), "decimals without two places");
  const double decimals = std::strtod(value.twoDecimals.c_str(), nullptr);
  if (!std::isfinite(decimals) || std::fabs(decimals) > 1e12) return;
  check(std::fabs(decimals - value.approximation) <= 0.005 + 1e-12 * std::fabs(decimals),
        "decimals and approximation disagree");
  // The comparison with a limit agrees with the decimals wherever they are
  // clear of it.
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100}}) {
    const double magnitude = std::fabs(decimals);
    const int comparison = qinghe::compareMagnitude(value, limit);
    if (magnitude > static_cast<double>(limit) + 0.01) check(comparison > 0, "a magnitude above a limit is not");
    if (magnitude < static_cast<double>(limit) - 0.01) check(comparison < 0, "a magnitude below a limit is not");
  }
}

void checkValue(const std::optional<qinghe::QuestionValue>& value) {
  if (!value) return;
  switch (value->kind) {
    case qinghe::ValueKind::Integer:
    case qinghe::ValueKind::Fraction:
      check(value->denominator > 0, "a denominator is not positive");
      check(boost::multiprecision::gcd(value->numerator, value->denominator) == 1, "a fraction is not in lowest terms");
      check((value->kind == qinghe::ValueKind::Integer) == (value->denominator == 1), "whole and fraction mixed up");
      check(value->exactForm.empty() && value->sideOfTwoDecimals == 0, "a rational value has an exact form");
      checkDecimals(*value);
      break;
    case qinghe::ValueKind::Irrational:
      check(std::isfinite(value->approximation), "an approximation is not finite");
      check(value->sideOfTwoDecimals == 1 || value->sideOfTwoDecimals == -1, "an irrational value on its decimals");
      checkDecimals(*value);
      break;
    case qinghe::ValueKind::DivisionByZero:
    case qinghe::ValueKind::Undefined:
      check(value->twoDecimals.empty() && !value->wholeSteps, "a value without a value has decimals");
      break;
  }
  check(!qinghe::answerText(*value).empty(), "an empty answer text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<qinghe::QuestionValue> radians = qinghe::evaluateQuestion(text, qinghe::AngleUnit::Radians);
  const std::optional<qinghe::QuestionValue> degrees = qinghe::evaluateQuestion(text, qinghe::AngleUnit::Degrees);
  checkValue(radians);
  checkValue(degrees);
  check(qinghe::dividesByZero(text) == (radians && radians->kind == qinghe::ValueKind::DivisionByZero),
        "dividesByZero disagrees with the value");
  // In radians no term lacks a value.
  check(!radians || radians->kind != qinghe::ValueKind::Undefined, "a term has no value in radians");
  // Texts are read alike in both units: only the values of trigonometric terms differ.
  if (text.find("sin(") == std::string_view::npos && text.find("cos(") == std::string_view::npos &&
      text.find("tan(") == std::string_view::npos && radians && degrees) {
    check(radians->kind == degrees->kind && radians->numerator == degrees->numerator &&
              radians->denominator == degrees->denominator,
          "the unit changed a value without trigonometry");
  }
  return 0;
}
