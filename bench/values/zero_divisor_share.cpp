// How often paper assembly passes over a candidate because it divides by zero:
// per level, one teacher's run of PAPERS papers of 30 questions from the real
// generator, seeded once, with the history growing as in a real run. Prints the
// share of candidates passed over for a zero divisor and fails when an assembled paper holds a question that divides
// by zero.
// Usage: zero_divisor_share [papers per level, default 1000] [seed]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "generators/level_generator.h"
#include "papers/paper_assembly.h"
#include "papers/question_set.h"
#include "values/question_value.h"

namespace {

// Passes the level's questions on and counts them.
class CountingGenerator : public qinghe::MathQuestionGenerator {
 public:
  explicit CountingGenerator(std::string_view level) : generator_(qinghe::createGenerator(level)) {}
  std::string generateQuestion() override {
    std::string question = generator_->generateQuestion();
    ++candidates;
    if (qinghe::dividesByZero(question)) ++zeroDivisors;
    return question;
  }
  long long candidates = 0;
  long long zeroDivisors = 0;

 private:
  std::unique_ptr<qinghe::MathQuestionGenerator> generator_;
};

}  // namespace

int main(int argc, char** argv) {
  const int papers = argc > 1 ? std::atoi(argv[1]) : 1000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20240901u;
  constexpr int COUNT = 30;
  bool clean = true;
  std::printf("%-6s %7s %10s %14s %8s %12s\n", "level", "papers", "candidates", "zero divisor", "share", "in papers");
  for (const std::string_view level : {qinghe::LEVEL_PRIMARY, qinghe::LEVEL_MIDDLE, qinghe::LEVEL_HIGH}) {
    std::srand(seed);
    CountingGenerator generator(level);
    qinghe::QuestionSet history;
    long long inPapers = 0;
    for (int paper = 0; paper < papers; ++paper) {
      for (const std::string& question : qinghe::assemblePaper(COUNT, level, generator, history)) {
        if (qinghe::dividesByZero(question)) ++inPapers;
      }
    }
    std::printf("%-6.*s %7d %10lld %14lld %7.3f%% %12lld\n", static_cast<int>(level.size()), level.data(), papers,
                generator.candidates, generator.zeroDivisors,
                100.0 * static_cast<double>(generator.zeroDivisors) / static_cast<double>(generator.candidates),
                inPapers);
    clean = clean && inPapers == 0;
  }
  return clean ? 0 : 1;
}
