// Cost of evaluating one question per level, and of the zero-divisor test that
// paper assembly makes for every new candidate, on a fixed set of the level's
// questions from a seeded run.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "generators/level_generator.h"
#include "values/question_value.h"

namespace {

constexpr unsigned SEED = 20240901u;
constexpr std::size_t QUESTIONS = 4096;

// Reseeds on every call, so all benchmarks of one level work on the same questions and their
// timings can be compared.
std::vector<std::string> questionsOf(std::string_view level) {
  std::srand(SEED);
  const std::unique_ptr<qinghe::MathQuestionGenerator> generator = qinghe::createGenerator(level);
  std::vector<std::string> questions;
  for (std::size_t i = 0; i < QUESTIONS; ++i) questions.push_back(generator->generateQuestion());
  return questions;
}

// The questions are made before the timed loop, so generating them does not count. Each iteration
// evaluates one question, and the reported time is an average over the set.
void evaluateQuestion(benchmark::State& state, std::string_view level, qinghe::AngleUnit unit) {
  const std::vector<std::string> questions = questionsOf(level);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qinghe::evaluateQuestion(questions[next], unit));
    // Wraps from 4095 to 0, since the library may run more iterations than there are questions.
    next = (next + 1) % QUESTIONS;
  }
}

void dividesByZero(benchmark::State& state, std::string_view level) {
  const std::vector<std::string> questions = questionsOf(level);
  std::size_t next = 0;
  for (auto _ : state) {
    // DoNotOptimize keeps the compiler from dropping a call whose result is otherwise unused.
    benchmark::DoNotOptimize(qinghe::dividesByZero(questions[next]));
    next = (next + 1) % QUESTIONS;
  }
}

}  // namespace

BENCHMARK_CAPTURE(evaluateQuestion, primary, qinghe::LEVEL_PRIMARY, qinghe::AngleUnit::Radians);
BENCHMARK_CAPTURE(evaluateQuestion, middle, qinghe::LEVEL_MIDDLE, qinghe::AngleUnit::Radians);
BENCHMARK_CAPTURE(evaluateQuestion, high, qinghe::LEVEL_HIGH, qinghe::AngleUnit::Radians);
// Same questions as the radians run above; only the angle unit differs, so a gap between the two
// comes from the unit.
BENCHMARK_CAPTURE(evaluateQuestion, high_degrees, qinghe::LEVEL_HIGH, qinghe::AngleUnit::Degrees);
BENCHMARK_CAPTURE(dividesByZero, primary, qinghe::LEVEL_PRIMARY);
BENCHMARK_CAPTURE(dividesByZero, middle, qinghe::LEVEL_MIDDLE);
BENCHMARK_CAPTURE(dividesByZero, high, qinghe::LEVEL_HIGH);

BENCHMARK_MAIN();
