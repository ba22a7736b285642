#include "generators/primary_question_generator.h"

#include "generators/random_source.h"

namespace qinghe {

int PrimaryQuestionGenerator::randomNumber(int min, int max) { return min + drawRandom() % (max - min + 1); }

std::string PrimaryQuestionGenerator::generateQuestion() {
  // Placeholder until the level's question form is built.
  return std::to_string(randomNumber(1, 100)) + " + " + std::to_string(randomNumber(1, 100));
}

}  // namespace qinghe
