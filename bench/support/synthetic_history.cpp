/*
 * Fills a folder with a reproducible paper history for the benchmarks, one subfolder per user.
 * Each user's questions come from the generator of that user's level and pass through a set that
 * rejects repeats, with numbered synthetic texts filling in when a paper needs too many attempts.
 */
#include "support/synthetic_history.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "generators/level_generator.h"
#include "formats/paper_format.h"
#include "papers/question_set.h"

namespace qinghe::bench {

namespace fs = std::filesystem;

const User USERS[9] = {{"张三1", LEVEL_PRIMARY}, {"张三2", LEVEL_PRIMARY}, {"张三3", LEVEL_PRIMARY},
                       {"李四1", LEVEL_MIDDLE},  {"李四2", LEVEL_MIDDLE},  {"李四3", LEVEL_MIDDLE},
                       {"王五1", LEVEL_HIGH},    {"王五2", LEVEL_HIGH},    {"王五3", LEVEL_HIGH}};

namespace {

// A distinct text of realistic length and shape, for when a generator cannot
// come up with enough new ones.
std::string syntheticQuestion(long serial) {
  // The first three numbers are mixed-radix digits of the serial, so distinct serials give
  // distinct texts: 0 gives "1 * (1 + 1) - 1", 8633 (97 * 89) gives "1 * (1 + 2) - 2".
  return std::to_string(serial % 97 + 1) + " * (" + std::to_string(serial / 97 % 89 + 1) + " + " +
         std::to_string(serial / 8633 + 1) + ") - " + std::to_string(serial % 13 + 1);
}

}  // namespace

std::size_t writeHistory(const fs::path& dir) { return writeHistory(dir, std::size(USERS), PAPERS_PER_USER); }

std::size_t writeHistory(const fs::path& dir, std::size_t users, int papersPerUser) {
  std::size_t textBytes = 0;
  std::srand(20240307);
  long synthetic = 0;
  // A count above the table's nine users is cut to nine.
  for (std::size_t u = 0; u < users && u < std::size(USERS); ++u) {
    const User& user = USERS[u];
    fs::create_directories(dir / user.name);
    const std::unique_ptr<MathQuestionGenerator> generator = createGenerator(user.level);
    QuestionSet seen;
    std::time_t when = 1600000000;
    for (int paper = 0; paper < papersPerUser; ++paper) {
      std::vector<std::string> questions;
      for (int attempt = 0; static_cast<int>(questions.size()) < QUESTIONS_PER_PAPER; ++attempt) {
        // After 300 attempts for one paper the serial takes over, which guarantees that the loop
        // ends.
        std::string text =
            attempt < QUESTIONS_PER_PAPER * 10 ? generator->generateQuestion() : syntheticQuestion(synthetic++);
        if (seen.insert(text)) {
          textBytes += text.size();
          questions.push_back(std::move(text));
        }
      }
      // Steps of 3600 to 3606 seconds keep one user's paper times strictly increasing.
      when += 3600 + paper % 7;
      std::tm localTime{};
      gmtime_r(&when, &localTime);
      std::ofstream out(dir / user.name / paperFileName(localTime), std::ios::binary);
      out << formatPaper(questions);
    }
  }
  return textBytes;
}

}  // namespace qinghe::bench
