/*
 * Turns option texts into the values ContentOptions holds, tests question texts against a set of
 * options and puts a set into words. The two parsers take or refuse a text as a whole: one bad
 * character gives nothing, never a partial value. parseOperations, the character test of
 * meetsContentOptions and the helper operatorOf work from one operator list, so they agree on what
 * an operator is. Testing a question goes from cheap to costly, evaluating it only when an option
 * depends on its value.
 */
#include "content/content_options.h"

#include <array>

#include "text/decimal_number.h"

namespace qinghe {

namespace {

// The order matters: parseOperations numbers its four flags by position here and writes its result
// in this order, so "-+" and "+-" both give "+-" and compare equal.
constexpr std::string_view ALL_OPERATORS = "+-*/";

// The ASCII operator a character of an --operations text stands for: the
// question's own characters, or the signs a page shows for them.
std::optional<char> operatorOf(std::string_view text, std::size_t* at) {
  // Needs *at inside the text, which the loop in parseOperations ensures.
  const char c = text[*at];
  if (ALL_OPERATORS.find(c) != std::string_view::npos) {
    ++*at;
    return c;
  }
  // These signs take several bytes each in UTF-8, so they are compared as strings and *at moves by
  // the sign's whole size.
  static constexpr std::array<std::pair<std::string_view, char>, 3> SIGNS = {{{"×", '*'}, {"÷", '/'}, {"−", '-'}}};
  for (const auto& [sign, op] : SIGNS) {
    if (text.substr(*at, sign.size()) == sign) {
      *at += sign.size();
      return op;
    }
  }
  return std::nullopt;
}

}  // namespace

AngleUnit angleUnitOf(const ContentOptions& options) {
  return options.degrees ? AngleUnit::Degrees : AngleUnit::Radians;
}

std::optional<std::string> parseOperations(std::string_view text) {
  std::array<bool, 4> seen{};
  std::size_t at = 0;
  while (at < text.size()) {
    const std::optional<char> op = operatorOf(text, &at);
    if (!op) return std::nullopt;
    const std::size_t index = ALL_OPERATORS.find(*op);
    // A sign and its ASCII form share a flag: in "*×" both have index 2, so the second is refused.
    if (seen[index]) return std::nullopt;
    seen[index] = true;
  }
  std::string operations;
  for (std::size_t i = 0; i < ALL_OPERATORS.size(); ++i) {
    if (seen[i]) operations += ALL_OPERATORS[i];
  }
  // Only an empty text gets here without an operator. It must be refused, because empty operations
  // in ContentOptions mean that all four are allowed.
  if (operations.empty()) return std::nullopt;
  return operations;
}

std::optional<std::uint64_t> parseMaxResult(std::string_view text) {
  const std::optional<std::uint64_t> value = decimalNumber(text, 13);
  // Thirteen digits can hold values above MOST_MAX_RESULT, which itself has thirteen, so the value
  // needs its own check.
  if (!value || *value > MOST_MAX_RESULT) return std::nullopt;
  return value;
}

bool meetsContentOptions(std::string_view question, const ContentOptions& options) {
  if (!options.operations.empty()) {
    // A question's only + - * / characters are its operators: its numbers
    // carry no sign.
    for (const char op : ALL_OPERATORS) {
      if (question.find(op) != std::string_view::npos && options.operations.find(op) == std::string::npos) {
        return false;
      }
    }
  }
  // With operations as the only option the characters have settled the matter, and the question is
  // not evaluated.
  if (!options.wholeSteps && !options.maxResult && !options.rationalAnswers && !options.degrees) return true;
  const std::optional<QuestionValue> value = evaluateQuestion(question, angleUnitOf(options));
  if (!value || value->kind == ValueKind::DivisionByZero || value->kind == ValueKind::Undefined) return false;
  if (options.wholeSteps && !value->wholeSteps) return false;
  if (options.rationalAnswers && value->kind == ValueKind::Irrational) return false;
  // A result equal to the limit passes. A limit of 0 is a set option too, since the test is
  // whether maxResult holds a value.
  if (options.maxResult && compareMagnitude(*value, *options.maxResult) > 0) return false;
  return true;
}

std::string describeContentOptions(const ContentOptions& options) {
  std::string words;
  const auto add = [&words](std::string_view part) {
    if (!words.empty()) words += "、";
    words += part;
  };
  if (options.wholeSteps) add("每一步都是非负整数");
  if (options.maxResult) add("结果不超过" + std::to_string(*options.maxResult));
  if (!options.operations.empty()) {
    std::string shown = "只用";
    for (const char op : options.operations) {
      shown += " ";
      shown += op == '*' ? "×" : op == '/' ? "÷" : op == '-' ? "−" : "+";
    }
    add(shown);
  }
  if (options.rationalAnswers) add("答案为整数或分数");
  if (options.degrees) add("角度按度计算");
  return words;
}

}  // namespace qinghe
