/*
 * Checks the reading of the command line, one list of words per case. Each case compares the
 * returned request with what the parser wrote through its pointers: an accepted line must give the
 * expected content options and leave the problem text empty, a refused one must give exactly the
 * expected message. The data folder is handed in because the parser needs a place for it, but its
 * value is not compared here.
 */
#include "dialogue/program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qinghe {
namespace {

struct ArgumentsCase {
  // Becomes part of the test's name, so it must be unique and made of ASCII letters and digits.
  const char* name;
  std::vector<std::string> words;
  ProgramRequest request;
  ContentOptions options;  // for Run and Help
  const char* problem;     // for Bad: the whole line
};

class ContentOptionArguments : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ContentOptionArguments, AreReadOrRefusedWithOneLine) {
  const ArgumentsCase& c = GetParam();
  DataFolderChoice folder;
  ContentOptions options;
  std::string problem;
  EXPECT_EQ(parseProgramArguments(c.words, &folder, &options, &problem), c.request);
  if (c.request == ProgramRequest::Bad) {
    // The left side is a std::string, so the texts are compared, not the pointers. The options are
    // not looked at after a refusal, so nothing may be concluded here about what they then hold.
    EXPECT_EQ(problem, c.problem);
  } else {
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(problem, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentOptionArguments,
    ::testing::Values(
        ArgumentsCase{"None", {}, ProgramRequest::Run, {}, ""},
        ArgumentsCase{"Every",
                      {"--whole-steps", "--max-result", "20", "--operations", "-+", "--rational-answers", "--degrees"},
                      ProgramRequest::Run,
                      ContentOptions{true, 20, "+-", true, true},
                      ""},
        ArgumentsCase{"ValuesAfterAnEqualsSign",
                      {"--max-result=0", "--operations=×÷"},
                      ProgramRequest::Run,
                      ContentOptions{false, 0, "*/", false, false},
                      ""},
        ArgumentsCase{"BesideTheDataFolder",
                      {"--folder", "数据", "--operations", "+", "--help"},
                      ProgramRequest::Help,
                      ContentOptions{false, std::nullopt, "+", false, false},
                      ""},
        ArgumentsCase{"LargestLimit",
                      {"--max-result", "1000000000000"},
                      ProgramRequest::Run,
                      ContentOptions{false, 1'000'000'000'000, "", false, false},
                      ""},
        ArgumentsCase{"LimitTooLarge",
                      {"--max-result", "1000000000001"},
                      ProgramRequest::Bad,
                      {},
                      "--max-result后面应为0到1000000000000的整数"},
        ArgumentsCase{"LimitWithASign",
                      {"--max-result", "-5"},
                      ProgramRequest::Bad,
                      {},
                      "--max-result后面应为0到1000000000000的整数"},
        ArgumentsCase{
            "LimitMissing", {"--max-result"}, ProgramRequest::Bad, {}, "--max-result后面应为0到1000000000000的整数"},
        ArgumentsCase{
            "LimitEmpty", {"--max-result="}, ProgramRequest::Bad, {}, "--max-result后面应为0到1000000000000的整数"},
        ArgumentsCase{"OperatorUnknown",
                      {"--operations", "+%"},
                      ProgramRequest::Bad,
                      {},
                      "--operations后面应为 + - * / 中的一个或几个，每个最多一次，如 +-"},
        ArgumentsCase{"OperatorTwice",
                      {"--operations", "++"},
                      ProgramRequest::Bad,
                      {},
                      "--operations后面应为 + - * / 中的一个或几个，每个最多一次，如 +-"},
        ArgumentsCase{"OperatorsMissing",
                      {"--degrees", "--operations"},
                      ProgramRequest::Bad,
                      {},
                      "--operations后面应为 + - * / 中的一个或几个，每个最多一次，如 +-"},
        ArgumentsCase{"AFlagTwice", {"--degrees", "--degrees"}, ProgramRequest::Bad, {}, "--degrees只能出现一次"},
        ArgumentsCase{"ALimitTwice",
                      {"--max-result", "5", "--max-result=5"},
                      ProgramRequest::Bad,
                      {},
                      "--max-result只能出现一次"},
        ArgumentsCase{"ANameThatOnlyStartsLikeOne",
                      {"--max-results", "5"},
                      ProgramRequest::Bad,
                      {},
                      "不认识的参数“--max-results”，用法见 qinghe --help"}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& argumentsCase) { return argumentsCase.param.name; });

}  // namespace
}  // namespace qinghe
