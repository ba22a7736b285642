/*
 * Has the program save one paper per level in a single run, and turns saved papers back into
 * question texts for comparison with a page. The account table must be written before the run,
 * since the typed logins refer to its accounts.
 */
#include "support/level_papers.h"

#include <gtest/gtest.h>

#include "support/account_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe::testing {

std::map<std::string, std::filesystem::path> writeLevelPapers(const std::filesystem::path& dir, int count) {
  writeAccountTable(dir, oneAccountPerLevel());
  const std::string n = std::to_string(count);
  ProgramOptions options =
      programIn(dir.string(), "张三1 947\n" + n + "\n-1\n李四1 947\n" + n + "\n-1\n王五1 947\n" + n + "\n");
  options.fakeTime = FIXED_TIME;
  const ProgramResult result = runToCleanEnd(options);
  std::map<std::string, std::filesystem::path> papers;
  for (const auto& [level, user] :
       {std::pair{"小学", "张三1"}, std::pair{"初中", "李四1"}, std::pair{"高中", "王五1"}}) {
    papers[level] = dir / user / "2024-03-07-09-05-02.txt";
    // EXPECT_TRUE does not stop the function, so the map holds all three paths even when a file is
    // missing.
    EXPECT_TRUE(std::filesystem::is_regular_file(papers[level])) << result.out;
  }
  return papers;
}

std::vector<std::string> questionsOf(const std::filesystem::path& paper) {
  std::vector<std::string> questions;
  const std::string content = readFile(paper);
  for (std::size_t at = 0; at < content.size();) {
    std::size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(at, end - at);
    // Cuts after the first ". ", so "12. 3+4" gives "3+4"; a line that is not empty must contain
    // that separator.
    if (!line.empty()) questions.push_back(line.substr(line.find(". ") + 2));
    at = end + 1;
  }
  return questions;
}

std::string shownOnPage(const std::string& question) {
  std::string out;
  for (const char c : question) {
    // The replacements take several bytes in UTF-8, hence strings.
    out += c == '*' ? std::string("×") : c == '/' ? std::string("÷") : c == '-' ? std::string("−") : std::string(1, c);
  }
  return out;
}

}  // namespace qinghe::testing
