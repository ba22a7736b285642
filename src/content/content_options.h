#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "values/question_value.h"

namespace qinghe {

/// What a teacher asks of a paper's questions beyond their level, so that a
/// paper suits what the class has been taught: the options of `qinghe` and the
/// fields of the browser front end's form. Assembly passes over a candidate
/// that does not meet them, as it passes over a repeat. With no option set
/// every paper is exactly what it was before there were options.
struct ContentOptions {
  /// Every term, every value an operator makes and the result are whole
  /// numbers >= 0 (no negatives, no fractions on the way).
  bool wholeSteps = false;
  /// The result's absolute value is at most this.
  std::optional<std::uint64_t> maxResult{};
  /// The operators that may occur, in the order "+-*/"; empty: all four.
  std::string operations{};
  /// The result is a whole number or a fraction.
  bool rationalAnswers = false;
  /// The numbers in sin, cos and tan are degrees; a question without a value
  /// in degrees (tan(90), a divisor cos(90)) does not meet the options.
  bool degrees = false;

  /// True when any option is set.
  bool any() const { return wholeSteps || maxResult.has_value() || !operations.empty() || rationalAnswers || degrees; }
  bool operator==(const ContentOptions&) const = default;
};

/// The largest --max-result a teacher can ask for; larger limits mean nothing
/// for questions of numbers up to 100.
inline constexpr std::uint64_t MOST_MAX_RESULT = 1'000'000'000'000;

/// How the questions' angles are read under `options`.
AngleUnit angleUnitOf(const ContentOptions& options);

/// Reads the text of --operations: each character one of + - * / (or ×, ÷
/// and the minus sign −), at least one, none twice. Returns the operators in
/// the order "+-*/"; nothing for any other text.
std::optional<std::string> parseOperations(std::string_view text);

/// Reads the text of --max-result: a whole number from 0 to MOST_MAX_RESULT,
/// decimal digits only; nothing for any other text.
std::optional<std::uint64_t> parseMaxResult(std::string_view text);

/// True when `question`, a question text, meets `options`: always with no
/// option set. A question without a value in the options' angle unit never
/// meets a set that asks for a value's property or for degrees.
bool meetsContentOptions(std::string_view question, const ContentOptions& options);

/// The options in words for people, joined by "、": "每一步都是非负整数、结果
/// 不超过100、只用 + −、答案为整数或分数、角度按度计算"; empty with none.
std::string describeContentOptions(const ContentOptions& options);

}  // namespace qinghe
