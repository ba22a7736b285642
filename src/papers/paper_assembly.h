#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "content/content_options.h"
#include "generators/math_question_generator.h"
#include "papers/question_set.h"

namespace qinghe {

/// Two-number fallback questions, which complete a paper when the generator
/// keeps producing questions the user already has, or questions that do not
/// meet the paper's content options. Both numbers run from 1 to 100, so each
/// level has 10,000 of them for each operator.
inline constexpr int FALLBACK_MIN_NUMBER = 1;
inline constexpr int FALLBACK_MAX_NUMBER = 100;

/// How many candidates the generator gives for each question of a paper
/// before the fallback questions fill what is left: ATTEMPTS_PER_QUESTION for
/// a paper of no content options; ATTEMPTS_PER_QUESTION_WITH_OPTIONS for a
/// paper with any, whose options may pass over nearly every candidate (about
/// one 初中 candidate in a thousand has whole steps, a result of at most 20
/// and only + and −; one 小学 candidate in twenty). Ten attempts leave
/// such papers half made of fallback questions; a thousand fill them from the
/// generator, and cost time only where candidates are passed over: a paper
/// that no candidate can meet gives up after some 30,000 of them, in tens of
/// milliseconds. bench/papers/fallback_share.cpp measures both.
inline constexpr int ATTEMPTS_PER_QUESTION = 10;
inline constexpr int ATTEMPTS_PER_QUESTION_WITH_OPTIONS = 1000;

/// The fallback question of `level` with left number `a`, right number `b`
/// and the operator `op` (one of + - * /): "a + b" for "小学", "a² + b" for
/// "初中", "sin(a) + b" for any other level.
std::string fallbackQuestion(std::string_view level, int a, int b, char op = '+');

/// The operator of the fallback questions of a paper with `options`: the
/// first of "+-*/" that the options allow, so "+" unless --operations leaves
/// it out ("*/" gives "*").
char fallbackOperator(const ContentOptions& options);

/// How many candidates a paper with `options` takes from the generator per
/// question before it turns to the fallback questions.
int attemptsPerQuestion(const ContentOptions& options);

/// False when `options` ask of the questions of `level` what hardly any of
/// them has, so that a front end can say so instead of issuing an empty
/// paper: --whole-steps or --rational-answers in radians at 高中, whose every
/// question holds the sine, cosine or tangent of a whole number, a
/// transcendental value (only a term such as "(3 - 3)" multiplies it away).
/// Assembly itself takes such options all the same and ends quickly, with a
/// short paper. True for every other pair.
bool optionsSuitLevel(std::string_view level, const ContentOptions& options);

/// Builds a paper of `count` questions, all different, none in `history`,
/// none dividing by zero and each meeting `options` (meetsContentOptions):
/// first up to count * attemptsPerQuestion(options) candidates from
/// `generator` (a candidate that is known, already in the paper, divides by
/// an exactly zero divisor or does not meet the options is passed over, and
/// its attempt counts), then fallback questions of `level` with the operator
/// fallbackOperator(options), each from two drawRandom() draws (the first
/// gives the right number); a fallback question that is known or does not
/// meet the options is passed over, its two draws taken.
/// Every accepted question goes into `history` at once, in paper order. Returns
/// fewer than `count` questions only when every fallback question of the level
/// that meets the options is in `history` (with options that none meets, at
/// once, without a fallback draw); the fallback loop then stops after its last
/// new one. With no option set the paper is the one that the rules above give
/// without options, draw for draw.
std::vector<std::string> assemblePaper(int count, std::string_view level, MathQuestionGenerator& generator,
                                       QuestionSet& history, const ContentOptions& options = {});

/// Replaces in `questions` (a paper that assemblePaper built against
/// `history` with `options`) every question that `taken` holds: questions
/// that another session saved while this paper could not be saved yet. Draws
/// as assemblePaper does, for the replaced questions only: first up to
/// attemptsPerQuestion(options) candidates from `generator` for each, then
/// fallback questions. Each new question takes the place of the one it
/// replaces and goes into `history`; `taken` must be in `history` already. A
/// question that finds no replacement (every fallback question that meets the
/// options known) leaves the paper, which is then shorter. Draws nothing when
/// no question is taken. Returns how many were taken.
int replaceTakenQuestions(std::vector<std::string>& questions, const QuestionSet& taken, std::string_view level,
                          MathQuestionGenerator& generator, QuestionSet& history, const ContentOptions& options = {});

}  // namespace qinghe
