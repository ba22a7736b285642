#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "generators/math_question_generator.h"
#include "papers/question_set.h"

namespace qinghe {

/// Two-number fallback questions, which complete a paper when the generator
/// keeps producing questions the user already has. Both numbers run from 1 to
/// 100, so each level has 10,000 of them.
inline constexpr int FALLBACK_MIN_NUMBER = 1;
inline constexpr int FALLBACK_MAX_NUMBER = 100;

/// The fallback question of `level` with left number `a` and right number `b`:
/// "a + b" for "小学", "a² + b" for "初中", "sin(a) + b" for any other level.
std::string fallbackQuestion(std::string_view level, int a, int b);

/// Builds a paper of `count` questions, all different and none in `history`:
/// first up to count * 10 candidates from `generator`, then fallback questions of
/// `level`, each from two drawRandom() draws (the first gives the right number).
/// Every accepted question goes into `history` at once, in paper order. Returns
/// fewer than `count` questions only when every fallback question of the level
/// is in `history`; the fallback loop then stops after its last new one.
std::vector<std::string> assemblePaper(int count, std::string_view level, MathQuestionGenerator& generator,
                                       QuestionSet& history);

/// Replaces in `questions` (a paper that assemblePaper built against
/// `history`) every question that `taken` holds: questions that another
/// session saved while this paper could not be saved yet. Draws as
/// assemblePaper does, for the replaced questions only: first up to 10
/// candidates from `generator` for each, then fallback questions. Each new
/// question takes the place of the one it replaces and goes into `history`;
/// `taken` must be in `history` already. A question that finds no replacement
/// (every fallback question known) leaves the paper, which is then shorter.
/// Draws nothing when no question is taken. Returns how many were taken.
int replaceTakenQuestions(std::vector<std::string>& questions, const QuestionSet& taken, std::string_view level,
                          MathQuestionGenerator& generator, QuestionSet& history);

}  // namespace qinghe
