// How many questions of a paper with content options come from the two-number
// fallback questions, because the level's generator gave too few candidates
// that meet the options within the attempts a paper has: per level and option
// set, with the real generators and the real rand(), seeded once per row.
// Two histories: "first" assembles each paper against an empty history (a
// teacher's first paper), "run" assembles all of them one after the other
// against one growing history (a teacher who has had the earlier ones). Also
// prints how many papers came out short, and the time a paper takes. Fails
// when an assembled question does not meet its options.
// Usage: fallback_share [papers per row, default 2000] [seed]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/content_options.h"
#include "generators/level_generator.h"
#include "papers/paper_assembly.h"
#include "papers/question_set.h"

namespace {

using qinghe::ContentOptions;

// Passes the level's candidates on and keeps those of the current paper, so
// that a paper's question that is none of them is known to be a fallback one
// (a fallback text may come from the generator too).
class RememberingGenerator : public qinghe::MathQuestionGenerator {
 public:
  explicit RememberingGenerator(std::string_view level) : generator_(qinghe::createGenerator(level)) {}
  std::string generateQuestion() override {
    std::string question = generator_->generateQuestion();
    candidates.insert(question);
    return question;
  }
  std::unordered_set<std::string> candidates;

 private:
  std::unique_ptr<qinghe::MathQuestionGenerator> generator_;
};

struct OptionSet {
  const char* name;
  ContentOptions options;
};

struct Tally {
  long long questions = 0;
  long long fallbacks = 0;
  long long shortPapers = 0;
  long long unmet = 0;
  double seconds = 0;
  double share() const {
    return questions == 0 ? 0.0 : 100.0 * static_cast<double>(fallbacks) / static_cast<double>(questions);
  }
};

// Assembles `papers` papers of `count`; `fresh` gives each an empty history.
Tally assemble(std::string_view level, const ContentOptions& options, int papers, int count, bool fresh) {
  RememberingGenerator generator(level);
  qinghe::QuestionSet history;
  Tally tally;
  for (int paper = 0; paper < papers; ++paper) {
    if (fresh) history = qinghe::QuestionSet();
    generator.candidates.clear();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> questions = qinghe::assemblePaper(count, level, generator, history, options);
    tally.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tally.questions += static_cast<long long>(questions.size());
    if (static_cast<int>(questions.size()) < count) ++tally.shortPapers;
    for (const std::string& question : questions) {
      if (!generator.candidates.contains(question)) ++tally.fallbacks;
      if (!qinghe::meetsContentOptions(question, options)) ++tally.unmet;
    }
  }
  return tally;
}

}  // namespace

int main(int argc, char** argv) {
  const int papers = argc > 1 ? std::atoi(argv[1]) : 2000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20240901u;
  constexpr int COUNT = 30;
  const OptionSet sets[] = {
      {"(none)", {}},
      {"--whole-steps", ContentOptions{true, std::nullopt, "", false, false}},
      {"--max-result 100", ContentOptions{false, 100, "", false, false}},
      {"--max-result 20", ContentOptions{false, 20, "", false, false}},
      {"--operations +-", ContentOptions{false, std::nullopt, "+-", false, false}},
      {"--operations */", ContentOptions{false, std::nullopt, "*/", false, false}},
      {"--rational-answers", ContentOptions{false, std::nullopt, "", true, false}},
      {"--degrees", ContentOptions{false, std::nullopt, "", false, true}},
      {"--rational-answers --degrees", ContentOptions{false, std::nullopt, "", true, true}},
      {"--whole-steps --max-result 100", ContentOptions{true, 100, "", false, false}},
      {"--whole-steps --max-result 20 --operations +-", ContentOptions{true, 20, "+-", false, false}},
  };
  std::printf("attempts per question: %d without options, %d with; %d papers of %d per row\n",
              qinghe::ATTEMPTS_PER_QUESTION, qinghe::ATTEMPTS_PER_QUESTION_WITH_OPTIONS, papers, COUNT);
  std::printf("%-6s %-46s %9s %9s %11s %9s %9s\n", "level", "options", "first", "run", "short f/r", "ms first",
              "ms run");
  bool met = true;
  for (const std::string_view level : {qinghe::LEVEL_PRIMARY, qinghe::LEVEL_MIDDLE, qinghe::LEVEL_HIGH}) {
    for (const OptionSet& set : sets) {
      std::srand(seed);
      const Tally first = assemble(level, set.options, papers, COUNT, true);
      std::srand(seed);
      const Tally run = assemble(level, set.options, papers, COUNT, false);
      std::printf("%-6.*s %-46s %8.3f%% %8.3f%% %5lld/%-5lld %9.3f %9.3f%s\n", static_cast<int>(level.size()),
                  level.data(), set.name, first.share(), run.share(), first.shortPapers, run.shortPapers,
                  1000.0 * first.seconds / papers, 1000.0 * run.seconds / papers,
                  qinghe::optionsSuitLevel(level, set.options) ? "" : "  (refused)");
      std::fflush(stdout);
      met = met && first.unmet == 0 && run.unmet == 0;
    }
  }
  return met ? 0 : 1;
}
