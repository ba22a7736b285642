// The real program's command line: help and version touch nothing (not even
// the data folder of --folder), any other word is refused before anything is
// read or written.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qinghe {
namespace {

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* out;  // what standard output starts with; null for nothing at all
  const char* err;  // what standard error holds; null for nothing at all
};

class ProgramArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ProgramArguments, AnswerWithoutTouchingTheFolder) {
  testing::TempDir dir;
  testing::ProgramOptions options = testing::programIn(dir.path().string(), "张三1 947\n10\n");
  options.args = GetParam().args;
  const testing::ProgramResult result = testing::runProgram(options);
  EXPECT_EQ(result.exitCode, GetParam().exitCode);
  if (GetParam().out == nullptr) {
    EXPECT_EQ(result.out, "");
  } else {
    EXPECT_TRUE(result.out.starts_with(GetParam().out)) << result.out;
  }
  if (GetParam().err == nullptr) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(GetParam().err), std::string::npos) << result.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no accounts.conf, no user folder";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramArguments,
    ::testing::Values(
        ArgumentCase{"Help", {"--help"}, 0, "用法: qinghe [--folder 文件夹 | --documents-folder]", nullptr},
        ArgumentCase{"HelpMakesNoDataFolder", {"--folder", "数据", "--help"}, 0, "用法: qinghe", nullptr},
        ArgumentCase{"ShortHelp", {"-h"}, 0, "用法: qinghe", nullptr},
        ArgumentCase{"Version", {"--version"}, 0, "qinghe 1.", nullptr},
        ArgumentCase{"UnknownOption", {"--verbose"}, 2, nullptr, "不认识的参数“--verbose”"},
        ArgumentCase{"AWord", {"张三1"}, 2, nullptr, "不认识的参数“张三1”"},
        ArgumentCase{"TwoOptions", {"--help", "--version"}, 2, nullptr, "不认识的参数“--version”"},
        ArgumentCase{"HelpBesideContentOptions", {"--degrees", "--help"}, 0, "用法: qinghe", nullptr},
        ArgumentCase{"BadLimit",
                     {"--whole-steps", "--max-result", "二十"},
                     2,
                     nullptr,
                     "qinghe: --max-result后面应为0到1000000000000的整数\n"},
        ArgumentCase{"BadOperators", {"--operations", "+x"}, 2, nullptr, "qinghe: --operations后面应为"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& argumentCase) { return argumentCase.param.name; });

}  // namespace
}  // namespace qinghe
