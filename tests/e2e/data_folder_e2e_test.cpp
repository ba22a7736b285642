// The data folder of the real programs: --folder, QINGHE_FOLDER and the
// working folder, the folder made when missing, the refusals that leave
// everything as it was, the line that says where the default table went, and
// qinghe-print finding the papers of the same folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/paper_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe {
namespace {

using testing::ProgramOptions;
using testing::ProgramResult;
using testing::TempDir;

// One login line and one work line asking for 10 questions, after which the input is over. A run
// fed with it therefore logs in, saves a single paper and ends by itself.
const std::string ONE_PAPER = "张三1 947\n10\n";

// Options for a whole session of the main program. The call is qualified with testing:: because
// this function has the same name as the helper it builds on. The fixed time makes the name of the
// saved paper predictable, and lets two runs in different folders be compared byte for byte.
ProgramOptions programIn(const TempDir& dir, std::vector<std::string> args, std::vector<std::string> env = {}) {
  ProgramOptions options = testing::programIn(dir.path().string(), ONE_PAPER);
  options.args = std::move(args);
  options.env = std::move(env);
  options.fakeTime = testing::FIXED_TIME;
  return options;
}

// The tool's answers, such as a new password for passwd, come from input; by default there are
// none. No time is fixed, since the tests that use this compare nothing that depends on the clock.
ProgramOptions toolIn(const TempDir& dir, std::vector<std::string> args, std::string input = "") {
  ProgramOptions options = testing::programIn(dir.path().string(), std::move(input));
  options.binary = QINGHE_ACCOUNTS_BINARY;
  options.args = std::move(args);
  return options;
}

// The input is empty because the folder alone, chosen through args or env, decides what is
// printed.
ProgramOptions printIn(const TempDir& dir, std::vector<std::string> args, std::vector<std::string> env) {
  ProgramOptions options = testing::programIn(dir.path().string(), "");
  options.binary = QINGHE_PRINT_BINARY;
  options.args = std::move(args);
  options.env = std::move(env);
  return options;
}

// One way of choosing the data folder. Both args and env may be set at once, which is how a case
// shows which of the two wins.
struct ChoiceCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  const char* folder;  // where the table and the paper go, relative to the working folder
};

class ChosenDataFolder : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChosenDataFolder, TheTableAndThePaperGoIntoTheChosenFolderOnly) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / GetParam().folder;
  // Only the levels above the data folder are made here: for 已有/数据 that is 已有, while 数据 is left
  // for the program to create. A missing parent would make the program refuse to start.
  std::filesystem::create_directories(folder.parent_path());
  const ProgramResult result = testing::runToCleanEnd(programIn(dir, GetParam().args, GetParam().env));
  ASSERT_EQ(testing::savedPaths(result.out).size(), 1U) << result.out;
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "accounts.conf"));
  EXPECT_EQ(testing::paperFolderEntries(folder / "张三1").size(), 1U);
  // The table and the nine teachers' folders, and nothing beside the chosen folder.
  EXPECT_EQ(testing::entryNames(folder).size(), 10U);
  // The first component of the relative path is what shows up in the working folder: 已有 for 已有/数据,
  // 数据 for 数据. With "." the working folder is itself the data folder and holds the table, so the
  // check below does not apply. In the case with both option and variable, this check would also
  // catch a folder 变量 made by mistake.
  const std::string top = std::filesystem::path(GetParam().folder).begin()->string();
  if (top != ".") {
    EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{top});
  }
}

TEST_P(ChosenDataFolder, QinghePrintPrintsTheNewestPaperOfTheChosenFolder) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / GetParam().folder;
  // Here the test plays the part of the main program, so it makes every level itself, down to the
  // folder that holds the paper.
  std::filesystem::create_directories(folder / "张三1");
  testing::writeFile(folder / "张三1" / "2024-03-07-09-05-02.txt", "1. 7 + 42\n");
  const std::string top = std::filesystem::path(GetParam().folder).begin()->string();
  if (top != ".") {
    // A newer paper in the working folder, which is not the data folder.
    std::filesystem::create_directory(dir.path() / "李四1");
    // This paper bears a 2025 date against 2024 for the one in the data folder, so a search that
    // looked in the working folder would pick it and fail the checks on the output.
    testing::writeFile(dir.path() / "李四1" / "2025-01-01-00-00-00.txt", "1. 1 + 1\n");
  }
  const ProgramResult result = testing::runProgram(printIn(dir, GetParam().args, GetParam().env));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Named as the reader in the working folder finds it.
  const std::string page = "张三1/2024-03-07-09-05-02.html";
  // In the working folder the page is named by its short relative path; anywhere else the name is
  // absolute. canonical is needed because the temporary path may itself run through a symbolic
  // link.
  EXPECT_EQ(result.out,
            "已生成: " + (top == "." ? page : std::filesystem::canonical(folder).string() + "/" + page) + "\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / page));
  if (top != ".") {
    // Still only the text file: no page was made next to the paper outside the data folder.
    EXPECT_EQ(testing::entryNames(dir.path() / "李四1"), std::vector<std::string>{"2025-01-01-00-00-00.txt"});
  }
}

// The last argument takes the test name from the name field, since GoogleTest accepts only ASCII
// letters, digits and underscores there and the folder names would not do.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChosenDataFolder,
    ::testing::Values(ChoiceCase{"WorkingFolder", {}, {}, "."}, ChoiceCase{"Option", {"--folder", "数据"}, {}, "数据"},
                      ChoiceCase{"OptionWithEquals", {"--folder=数据"}, {}, "数据"},
                      ChoiceCase{"Variable", {}, {"QINGHE_FOLDER=变量"}, "变量"},
                      ChoiceCase{"OptionWinsOverVariable", {"--folder", "数据"}, {"QINGHE_FOLDER=变量"}, "数据"},
                      ChoiceCase{"AnExistingFolderDeeperDown", {"--folder", "已有/数据"}, {}, "已有/数据"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& choice) { return choice.param.name; });

// A start that must fail. In these cases exitCode is 1 when the folder cannot be used and 2 when
// the command line is wrong; err is a part of the message, not all of it.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  int exitCode;
  const char* err;
};

class DataFolderRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The same refusal from qinghe and qinghe-print.
TEST_P(DataFolderRefusal, SaysWhyAndTouchesNothing) {
  TempDir dir;
  // Serves two ends: it is the file in the way for the case that names it as folder, and in every
  // case it is content that must survive unchanged.
  testing::writeFile(dir.at("文件"), "not a folder");
  // The snapshot is taken once and compared after each of the two programs, so a trace left by
  // either one fails the test.
  const auto before = testing::folderContents(dir.path());
  for (const ProgramOptions& options :
       {programIn(dir, GetParam().args, GetParam().env), printIn(dir, GetParam().args, GetParam().env)}) {
    const ProgramResult result = testing::runProgram(options);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << options.binary;
    EXPECT_EQ(result.out, "") << options.binary;
    EXPECT_NE(result.err.find(GetParam().err), std::string::npos) << result.err;
    // Exactly one line feed means the refusal is a single line, with no usage text after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(testing::folderContents(dir.path()), before) << options.binary;
  }
}

// A variable that is set but empty is refused; it does not count as unset and does not fall back
// to the working folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderRefusal,
    ::testing::Values(
        RefusalCase{
            "MissingParent", {"--folder", "没有/数据"}, {}, 1, "无法使用数据文件夹没有/数据（上一级文件夹不存在）"},
        RefusalCase{
            "AFileInTheWay", {"--folder", "文件"}, {}, 1, "无法使用数据文件夹文件（已有同名的文件，不是文件夹）"},
        RefusalCase{"VariableWithMissingParent", {}, {"QINGHE_FOLDER=没有/数据"}, 1, "上一级文件夹不存在"},
        RefusalCase{"EmptyVariable", {}, {"QINGHE_FOLDER="}, 1, "环境变量QINGHE_FOLDER为空"},
        RefusalCase{"OptionWithoutFolder", {"--folder"}, {}, 2, "--folder后面缺少文件夹"},
        RefusalCase{"EmptyOption", {"--folder="}, {}, 2, "--folder后面的文件夹不能为空"},
        RefusalCase{"TwoDataFolders", {"--folder", "a", "--documents-folder"}, {}, 2, "只能指定一个数据文件夹"}),
    [](const ::testing::TestParamInfo<RefusalCase>& refusal) { return refusal.param.name; });

TEST(DataFolder, TheFirstStartSaysWhereTheDefaultTableIsAndTheTranscriptStaysAsItWas) {
  TempDir dir;
  TempDir plain;
  const ProgramResult first = testing::runToCleanEnd(programIn(dir, {"--folder", "数据"}));
  // canonical needs an existing path, so this can only be worked out after the first run has made
  // the folder.
  const std::string folder = std::filesystem::canonical(dir.path() / "数据").string();
  EXPECT_EQ(first.err, "已在数据文件夹" + folder +
                           "中写入默认账户表accounts.conf：9个账户都使用公开的默认密码，请尽快用 "
                           "qinghe-accounts --folder \"" +
                           folder + "\" passwd 用户名 逐个修改\n")
      << "one line: the folder, absolute, and the command that changes the passwords, never the password itself";
  // The two outputs can only match if the saved paper is named relative to the data folder,
  // without 数据 in front.
  EXPECT_EQ(first.out, testing::runToCleanEnd(programIn(plain, {})).out)
      << "standard output is byte for byte that of a start in the working folder";

  const ProgramResult second = testing::runToCleanEnd(programIn(dir, {"--folder", "数据"}));
  EXPECT_EQ(second.err, "") << "a table that exists is not announced";
}

TEST(DataFolder, TheAccountsToolWorksOnTheSameFolder) {
  TempDir dir;
  // Without a command nothing is made.
  EXPECT_EQ(testing::runProgram(toolIn(dir, {"--folder", "数据"})).exitCode, 2);
  EXPECT_EQ(testing::runProgram(toolIn(dir, {"--folder", "数据", "--help"})).exitCode, 0);
  // Checked after both calls, so neither the missing command nor --help may create the folder they
  // were given.
  EXPECT_TRUE(testing::entryNames(dir.path()).empty());

  // The option is accepted after the command words as well. Neither folder nor table exists yet,
  // so passwd has to make both before it can store the new password.
  const ProgramResult changed = testing::runProgram(toolIn(dir, {"passwd", "张三1", "--folder", "数据"}, "Secret1\n"));
  ASSERT_EQ(changed.exitCode, 0) << changed.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "数据" / "accounts.conf"));

  ProgramOptions variable = toolIn(dir, {"list"});
  variable.env = {"QINGHE_FOLDER=数据"};
  EXPECT_TRUE(testing::runProgram(variable).out.starts_with("张三1 小学\n")) << "QINGHE_FOLDER names it too";

  ProgramOptions login = programIn(dir, {"--folder", "数据"});
  // Replaces the input set by programIn. The old password comes first and must fail, then the new
  // one must succeed; no count follows, so no paper is made.
  login.input = "张三1 947\n张三1 Secret1\n";
  const ProgramResult result = testing::runToCleanEnd(login);
  EXPECT_EQ(result.out, testing::BANNER + testing::LOGIN_PROMPT + testing::LOGIN_FAILURE + testing::LOGIN_PROMPT +
                            testing::loginSuccess("小学") + testing::workPrompt("小学") + testing::END);
  EXPECT_EQ(result.err, "") << "the tool wrote the table, the program found it";
}

TEST(DataFolder, TheAccountsToolRefusesAFolderItCannotUse) {
  TempDir dir;
  // Even list, which changes nothing, is refused when the parent folder is missing.
  const ProgramResult result = testing::runProgram(toolIn(dir, {"--folder", "没有/数据", "list"}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "无法使用数据文件夹没有/数据（上一级文件夹不存在）\n");
  // Giving the option twice is a command line error, and the check below shows that neither a nor
  // b was created.
  EXPECT_EQ(testing::runProgram(toolIn(dir, {"--folder", "a", "--folder", "b", "list"})).exitCode, 2);
  EXPECT_TRUE(testing::entryNames(dir.path()).empty());
}

}  // namespace
}  // namespace qinghe
