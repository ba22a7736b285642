#pragma once

#include <string>

namespace qinghe {

/// The question generator of one level. Paper assembly asks the current one for
/// candidate questions, one text per call; level selection creates and replaces
/// it. Implementations keep no state between calls: every call depends only on
/// the draws it takes from drawRandom().
class MathQuestionGenerator {
 public:
  virtual ~MathQuestionGenerator() {}
  virtual std::string generateQuestion() = 0;
};

}  // namespace qinghe
