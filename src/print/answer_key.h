#pragma once

#include <optional>
#include <string>
#include <vector>

#include "print/page_html.h"

namespace qinghe {

/// The value texts of the answer key of `questions`, in their order, with the
/// numbers inside sin, cos and tan taken as `angles` say: a whole number, a
/// fraction in lowest terms, "≈" and two decimals, or the words for a question
/// without a value (a divisor of zero, tan(90) in degrees). Nothing when a text
/// is not of question form; *badIndex is then its index.
std::optional<std::vector<std::string>> answerTexts(const std::vector<std::string>& questions, KeyAngles angles,
                                                    std::size_t* badIndex);

}  // namespace qinghe
