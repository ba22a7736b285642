/*
 * Turns question texts into answer texts by evaluating them in order, and stops at the first one
 * that evaluateQuestion gives nothing for.
 */
#include "print/answer_key.h"

#include "values/question_value.h"

namespace qinghe {

std::optional<std::vector<std::string>> answerTexts(const std::vector<std::string>& questions, KeyAngles angles,
                                                    std::size_t* badIndex) {
  const AngleUnit unit = angles == KeyAngles::Degrees ? AngleUnit::Degrees : AngleUnit::Radians;
  std::vector<std::string> answers;
  answers.reserve(questions.size());
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const std::optional<QuestionValue> value = evaluateQuestion(questions[i], unit);
    if (!value.has_value()) {
      *badIndex = i;
      // Answers gathered so far are dropped; *badIndex is written only on this path.
      return std::nullopt;
    }
    answers.push_back(answerText(*value));
  }
  return answers;
}

}  // namespace qinghe
