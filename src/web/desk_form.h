#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "content/content_options.h"
#include "web/desk_choices.h"

namespace qinghe::web {

/// The entries of the desk's form (POST /papers) as the teacher left them:
/// what a desk page shows in its fields, and what a request is read from. A
/// refused form is shown again with these very entries, wrong ones included,
/// so that the teacher corrects one field instead of filling in all again.
///
/// Fields: `count`, `level`, `versions`, `max-result` (text; empty: no limit)
/// and the checkboxes `whole-steps`, `rational-answers`, `degrees`, `op-add`,
/// `op-sub`, `op-mul` and `op-div` (value "on", as a browser sends them; none
/// of the four operators ticked: all of them) and `room` (a 小学 paper's pages
/// leave room to work).
struct DeskForm {
  std::string count = "10";
  /// Empty in a posted form without the field: the account's level.
  std::string level;
  std::string versions = "1";
  bool wholeSteps = false;
  std::string maxResult;
  /// The operators ticked, in the order "+-*/".
  std::string operations;
  bool rationalAnswers = false;
  bool degrees = false;
  bool roomToWork = false;
  /// The first checkbox field whose value is not "on"; empty when none.
  std::string badCheckbox;
};

/// A whole number of at most six ASCII digits (blanks around it allowed), as
/// the desk's fields and the pages' queries give numbers; nothing for any other
/// text.
std::optional<int> wholeNumber(std::string_view text);

/// The form as posted.
DeskForm deskFormOf(const std::map<std::string, std::string>& fields);

/// The form that the desk page offers a teacher who chose `choices` last and
/// works at `level`.
DeskForm deskFormOf(const DeskChoices& choices, const std::string& level);

/// What a form asks for, once read.
struct DeskRequest {
  int count = 0;
  std::string level;
  DeskChoices choices;
};

/// Reads `form` into *request, `level` standing in for an empty level. Returns
/// nothing when every entry is good, else the words that say what is wrong (the
/// first wrong field's, in the console's words where the console has them). All
/// four operators ticked mean the same as none: no option. Options that hardly
/// any question of the level meets (optionsSuitLevel) are refused as the
/// console refuses them.
std::optional<std::string> readDeskForm(const DeskForm& form, const std::string& level, DeskRequest* request);

}  // namespace qinghe::web
