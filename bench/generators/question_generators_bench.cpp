// Cost of one question per level, measured beside the cost of the rand() calls
// that the question takes on average, so that the work around the draws shows.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "generators/high_question_generator.h"
#include "generators/middle_question_generator.h"
#include "generators/primary_question_generator.h"
#include "generators/random_source.h"

namespace {

using qinghe::MathQuestionGenerator;

constexpr unsigned SEED = 20240901u;

/// One level under measurement: its name, a factory and its average number of
/// draws per question, found once before the benchmarks run.
struct LevelUnderTest {
  const char* name;
  std::unique_ptr<MathQuestionGenerator> (*make)();
  double drawsPerQuestion = 0;
};

template <class Generator>
std::unique_ptr<MathQuestionGenerator> makeGenerator() {
  return std::make_unique<Generator>();
}

// Average draws per question over many questions, fed with recorded rand() values
// so that the script can count what each question took.
double measureDrawsPerQuestion(MathQuestionGenerator& generator) {
  constexpr std::size_t DRAWS = 1 << 22;
  constexpr std::size_t MARGIN = 256;
  std::srand(SEED);
  std::vector<int> draws(DRAWS);
  for (int& draw : draws) draw = std::rand();
  qinghe::ScriptedDraws script(std::move(draws));
  std::size_t questions = 0;
  while (script.consumed() + MARGIN <= DRAWS) {
    benchmark::DoNotOptimize(generator.generateQuestion());
    ++questions;
  }
  return static_cast<double>(script.consumed()) / static_cast<double>(questions);
}

void generateQuestion(benchmark::State& state, const LevelUnderTest* level) {
  const std::unique_ptr<MathQuestionGenerator> generator = level->make();
  std::srand(SEED);
  for (auto _ : state) {
    std::string text = generator->generateQuestion();
    benchmark::DoNotOptimize(text);
  }
  state.counters["draws"] = level->drawsPerQuestion;
}

// The same number of rand() calls per iteration as a question takes on average;
// the fraction is carried over from one iteration to the next.
void drawsAlone(benchmark::State& state, const LevelUnderTest* level) {
  std::srand(SEED);
  double owed = 0;
  for (auto _ : state) {
    owed += level->drawsPerQuestion;
    for (; owed >= 1; owed -= 1) benchmark::DoNotOptimize(std::rand());
  }
  state.counters["draws"] = level->drawsPerQuestion;
}

}  // namespace

int main(int argc, char** argv) {
  static LevelUnderTest levels[] = {
      {"primary", &makeGenerator<qinghe::PrimaryQuestionGenerator>},
      {"middle", &makeGenerator<qinghe::MiddleQuestionGenerator>},
      {"high", &makeGenerator<qinghe::HighQuestionGenerator>},
  };
  for (LevelUnderTest& level : levels) {
    level.drawsPerQuestion = measureDrawsPerQuestion(*level.make());
    benchmark::RegisterBenchmark((std::string("generateQuestion/") + level.name).c_str(), generateQuestion, &level);
    benchmark::RegisterBenchmark((std::string("drawsAlone/") + level.name).c_str(), drawsAlone, &level);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
