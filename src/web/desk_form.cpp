/*
 * Turns the desk's form into a request for papers and back into entries that a page can show.
 * Posted fields, or the choices kept from the last paper, first become a DeskForm of plain text
 * and ticks, which judges nothing beyond noting a bad checkbox value. readDeskForm then checks
 * that form entry by entry and stops at the first wrong one, so the untouched DeskForm can be
 * shown again beside the words it returns.
 */
#include "web/desk_form.h"

#include <array>
#include <utility>

#include "content/paper_record.h"
#include "dialogue/console_texts.h"
#include "levels/level.h"
#include "papers/paper_assembly.h"
#include "text/decimal_number.h"

namespace qinghe::web {

namespace {

constexpr int MIN_COUNT = 10;
constexpr int MAX_COUNT = 30;

// The four operator checkboxes and the operator each stands for.
constexpr std::array<std::pair<const char*, char>, 4> OPERATOR_FIELDS = {
    {{"op-add", '+'}, {"op-sub", '-'}, {"op-mul", '*'}, {"op-div", '/'}}};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<int> wholeNumber(std::string_view text) {
  // Six digits give at most 999999, so the cast to int below cannot overflow.
  const std::optional<std::uint64_t> value = decimalNumber(trimmed(text), 6);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

DeskForm deskFormOf(const std::map<std::string, std::string>& fields) {
  DeskForm form;
  const auto text = [&fields](const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  // A box that is not ticked is not sent at all.
  const auto ticked = [&fields, &form](const char* name) {
    const auto found = fields.find(name);
    if (found == fields.end()) return false;
    // Still counts as ticked, so the form shown again keeps the tick; readDeskForm refuses it
    // later by the name noted here.
    if (found->second != "on" && form.badCheckbox.empty()) form.badCheckbox = name;
    return true;
  };
  form.count = text("count");
  form.level = text("level");
  form.versions = text("versions");
  form.maxResult = text("max-result");
  form.wholeSteps = ticked("whole-steps");
  for (const auto& [name, symbol] : OPERATOR_FIELDS) {
    if (ticked(name)) form.operations.push_back(symbol);
  }
  form.rationalAnswers = ticked("rational-answers");
  form.degrees = ticked("degrees");
  form.roomToWork = ticked("room");
  return form;
}

DeskForm deskFormOf(const DeskChoices& choices, const std::string& level) {
  // The count is not among the choices, so it keeps the form's default of 10.
  DeskForm form;
  form.level = level;
  form.versions = std::to_string(choices.versions);
  const ContentOptions& options = choices.options;
  form.wholeSteps = options.wholeSteps;
  if (options.maxResult) form.maxResult = std::to_string(*options.maxResult);
  form.operations = options.operations;
  form.rationalAnswers = options.rationalAnswers;
  form.degrees = options.degrees;
  form.roomToWork = choices.roomToWork;
  return form;
}

// A refusal can leave *request partly filled, since the count is stored before the level is
// checked; use it only when nothing is returned.
std::optional<std::string> readDeskForm(const DeskForm& form, const std::string& level, DeskRequest* request) {
  const std::optional<int> count = wholeNumber(form.count);
  if (!count || *count < MIN_COUNT || *count > MAX_COUNT) return std::string(texts::COUNT_OUT_OF_BOUNDS);
  request->count = *count;
  request->level = form.level.empty() ? level : form.level;
  if (!isLevelName(request->level)) return std::string(texts::SWITCH_FAILURE);
  // A blank entry means one version, while blank text in the count field is refused above.
  const std::optional<int> versions = trimmed(form.versions).empty() ? 1 : wholeNumber(form.versions);
  if (!versions || *versions < 1 || *versions > MOST_VERSIONS) {
    return "份数应在1-" + std::to_string(MOST_VERSIONS) + "之间";
  }
  request->choices.versions = *versions;
  ContentOptions& options = request->choices.options;
  // Clears what the caller's request held before, so that an empty limit or operator entry below
  // really means no option.
  options = {};
  if (const std::string_view limit = trimmed(form.maxResult); !limit.empty()) {
    options.maxResult = parseMaxResult(limit);
    if (!options.maxResult) return "结果上限应为0-" + std::to_string(MOST_MAX_RESULT) + "之间的整数";
  }
  if (!form.badCheckbox.empty()) return "选项" + form.badCheckbox + "的值应为on";
  options.wholeSteps = form.wholeSteps;
  if (form.operations != "+-*/") options.operations = form.operations;
  options.rationalAnswers = form.rationalAnswers;
  options.degrees = form.degrees;
  // Needs the level and every option in place, so it comes after all of them have been read.
  if (!optionsSuitLevel(request->level, options)) return std::string(texts::OPTIONS_UNSUITED_TO_LEVEL);
  request->choices.roomToWork = form.roomToWork;
  return std::nullopt;
}

}  // namespace qinghe::web
