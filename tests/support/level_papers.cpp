#include "support/level_papers.h"

#include <gtest/gtest.h>

#include "support/account_fixture.h"
#include "support/run_program.h"
#include "support/transcript.h"

namespace qinghe::testing {

std::map<std::string, std::filesystem::path> writeLevelPapers(const std::filesystem::path& dir, int count) {
  writeAccountTable(dir, oneAccountPerLevel());
  const std::string n = std::to_string(count);
  ProgramOptions options = programIn(dir.string(), "张三1 947\n" + n + "\n-1\n李四1 947\n" + n + "\n-1\n王五1 947\n" + n + "\n");
  options.fakeTime = FIXED_TIME;
  const ProgramResult result = runToCleanEnd(options);
  std::map<std::string, std::filesystem::path> papers;
  for (const auto& [level, user] : {std::pair{"小学", "张三1"}, std::pair{"初中", "李四1"}, std::pair{"高中", "王五1"}}) {
    papers[level] = dir / user / "2024-03-07-09-05-02.txt";
    EXPECT_TRUE(std::filesystem::is_regular_file(papers[level])) << result.out;
  }
  return papers;
}

}  // namespace qinghe::testing
