#include "papers/paper_assembly.h"

namespace qinghe {

std::vector<std::string> assemblePaper(int count, std::string_view /*level*/, MathQuestionGenerator& generator,
                                       QuestionSet& history) {
  // Placeholder until assembly is built: generator candidates only.
  std::vector<std::string> questions;
  for (int attempts = 0; static_cast<int>(questions.size()) < count && attempts < count * 10; ++attempts) {
    std::string question = generator.generateQuestion();
    if (history.insert(question)) questions.push_back(std::move(question));
  }
  return questions;
}

}  // namespace qinghe
