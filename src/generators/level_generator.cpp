/*
 * Maps a level name to a new generator that the caller owns; names must match byte for byte, so
 * one with a stray blank yields null.
 */
#include "generators/level_generator.h"

#include "generators/high_question_generator.h"
#include "generators/middle_question_generator.h"
#include "generators/primary_question_generator.h"

namespace qinghe {

std::unique_ptr<MathQuestionGenerator> createGenerator(std::string_view name) {
  if (name == LEVEL_PRIMARY) return std::make_unique<PrimaryQuestionGenerator>();
  if (name == LEVEL_MIDDLE) return std::make_unique<MiddleQuestionGenerator>();
  if (name == LEVEL_HIGH) return std::make_unique<HighQuestionGenerator>();
  return nullptr;
}

}  // namespace qinghe
