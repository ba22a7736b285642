#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "generators/math_question_generator.h"
#include "papers/question_set.h"

namespace qinghe {

/// Builds a paper of `count` questions, all different and none in `history`:
/// first up to count * 10 candidates from `generator`, then two-number fallback
/// questions in the form of `level`. Every accepted question goes into `history`
/// at once. Returns fewer than `count` questions only when no unused fallback
/// question of the level is left.
std::vector<std::string> assemblePaper(int count, std::string_view level, MathQuestionGenerator& generator,
                                       QuestionSet& history);

}  // namespace qinghe
