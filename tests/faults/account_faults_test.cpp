// The account table under faults, with the real program: every kind of bad
// line, CRLF line breaks, a byte-order mark, and a table that cannot be read.
// Each bad line is reported before the banner and skipped; the good lines
// still log in; nothing hangs and the table is never replaced.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/account_table.h"
#include "accounts/account_texts.h"
#include "dialogue/console_texts.h"
#include "faults/live_program.h"
#include "support/account_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qinghe::testing {
namespace {

namespace fs = std::filesystem;


const std::string BANNER(texts::BANNER);
const std::string LOGIN_SUCCESS(texts::LOGIN_SUCCESS_BEFORE_LEVEL);
const std::string LOGIN_FAILURE(texts::LOGIN_FAILURE);

struct TableLine {
  std::string text;
  std::optional<AccountLineProblem> problem;
};

TEST(AccountFaults, BadLinesAreReportedAndSkippedInEveryLineBreakStyle) {
  const std::string stored = accountLine("x", "小学", "947").substr(std::string("x 小学 ").size());
  const std::vector<TableLine> lines = {
      {"# teachers of the school", std::nullopt},
      {"", std::nullopt},
      {"张三1 小学 " + stored, std::nullopt},
      {"李四1 初中", AccountLineProblem::FIELD_COUNT},
      {"李四2 初中 " + stored + " extra", AccountLineProblem::FIELD_COUNT},
      {"bad/name 初中 " + stored, AccountLineProblem::BAD_USER_NAME},
      {".. 初中 " + stored, AccountLineProblem::BAD_USER_NAME},
      {"李四3 大学 " + stored, AccountLineProblem::UNKNOWN_LEVEL},
      {"王五1 高中 947", AccountLineProblem::BAD_STORED_PASSWORD},
      {"王五3 高中 $y$j9T$salt", AccountLineProblem::BAD_STORED_PASSWORD},
      {"\t王五2\t高中  " + stored + " ", std::nullopt},
  };
  const struct {
    const char* name;
    std::string start;
    std::string lineBreak;
  } styles[] = {{"LF", "", "\n"}, {"CRLF", "", "\r\n"}, {"BOM and CRLF", "\xEF\xBB\xBF", "\r\n"}};

  for (const auto& style : styles) {
    SCOPED_TRACE(style.name);
    TempDir dir;
    std::string content = style.start;
    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      content += lines[i].text + style.lineBreak;
      if (lines[i].problem) expected += describeProblem({i + 1, *lines[i].problem}) + "\n";
    }
    writeFile(dir.path() / ACCOUNT_TABLE_FILE, content);

    const ProgramResult result =
        runProgram(programIn(dir.path().string(), "张三1 947\n-1\n王五1 947\n李四1 947\n王五2 947\n-1\n"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.substr(0, expected.size() + BANNER.size()), expected + BANNER);
    EXPECT_EQ(occurrences(result.out, LOGIN_SUCCESS + "小学"), 1) << result.out;
    EXPECT_EQ(occurrences(result.out, LOGIN_SUCCESS + "高中"), 1) << result.out;
    EXPECT_EQ(occurrences(result.out, LOGIN_FAILURE), 2) << result.out;
    EXPECT_EQ(readFile(dir.path() / ACCOUNT_TABLE_FILE), content) << "the table must never be rewritten";
    EXPECT_TRUE(fs::is_directory(dir.path() / "王五2"));
    EXPECT_FALSE(fs::exists(dir.path() / "李四3")) << "a skipped line gets no folder";
  }
}

TEST(AccountFaults, UnreadableTableIsReportedAndLetsNobodyIn) {
  const struct {
    const char* name;
    void (*make)(const fs::path&);
  } tables[] = {
      {"a directory", [](const fs::path& path) { fs::create_directory(path); }},
      {"a named pipe nobody writes", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(table.name);
    TempDir dir;
    const fs::path path = dir.path() / ACCOUNT_TABLE_FILE;
    table.make(path);
    const auto kind = fs::status(path).type();

    ProgramOptions options = programIn(dir.path().string(), "张三1 947\n");
    options.timeoutSeconds = 20;
    const ProgramResult result = runProgram(options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    const std::size_t banner = result.out.find(BANNER);
    ASSERT_NE(banner, std::string::npos) << result.out;
    EXPECT_GT(banner, 0u) << "a message must come before the banner";
    EXPECT_EQ(result.out.find('\n'), banner - 1) << "the message is one line";
    EXPECT_EQ(occurrences(result.out, LOGIN_FAILURE), 1) << "the default password must not open the door";
    EXPECT_EQ(fs::status(path).type(), kind) << "the table must not be replaced";
    EXPECT_FALSE(fs::exists(dir.path() / "张三1"));
  }
}

}  // namespace
}  // namespace qinghe::testing
