// The real program where its folder holds what it did not write and where the
// OS refuses writes: it starts, says why a write failed, and leaves no
// temporary file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "faults/live_program.h"
#include "support/account_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qinghe {
namespace {

namespace fs = std::filesystem;
using testing::accountLine;
using testing::ProgramOptions;
using testing::ProgramResult;
using testing::runProgram;
using testing::TempDir;
using testing::writeAccountTable;

int paperCount(const fs::path& folder) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    count += entry.path().extension() == ".txt" && entry.is_regular_file() ? 1 : 0;
  }
  return count;
}

bool holdsTemporaryFiles(const fs::path& folder) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") return true;
  }
  return false;
}

ProgramResult runIn(const TempDir& dir, const std::string& input, std::function<void()> inChild = {}) {
  ProgramOptions options = testing::programIn(dir.path().string(), input);
  options.inChild = std::move(inChild);
  ProgramResult result = runProgram(options);
  EXPECT_FALSE(result.timedOut);
  return result;
}

// A file-size limit as the shell's ulimit sets it, with the signal that comes
// with it at its default action: without its own handling the program dies of it.
void limitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_DFL);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(StartUpFaults, AFileSizeLimitFailsTheSaveWithItsReason) {
  TempDir dir;
  writeAccountTable(dir.path(), {accountLine("张三1", "高中", "947")});
  const ProgramResult result = runIn(dir, "张三1 947\n30\n30\n", [] { limitFileSize(500); });
  EXPECT_EQ(result.exitCode, 0) << result.signal;
  EXPECT_EQ(testing::occurrences(result.out, "文件保存失败! 请检查目录权限。\n"), 2) << result.out;
  EXPECT_EQ(testing::occurrences(result.err, "试卷没有保存（磁盘空间不足）："), 2) << result.err;
  EXPECT_EQ(paperCount(dir.path() / "张三1"), 0);
  EXPECT_FALSE(holdsTemporaryFiles(dir.path()));
}

TEST(StartUpFaults, DefaultsThatCannotBeWrittenAreSaidToServeFromMemory) {
  TempDir dir;
  const ProgramResult result = runIn(dir, "张三1 947\n", [] { limitFileSize(0); });
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("登录成功！当前选择为小学出题\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "无法写入账户表accounts.conf（磁盘空间不足），本次只在内存中使用默认账户\n");
  EXPECT_FALSE(fs::exists(dir.path() / "accounts.conf"));
  EXPECT_FALSE(holdsTemporaryFiles(dir.path()));
}

TEST(StartUpFaults, PipesDevicesAndLinksToThemNamedAsPapersAreSkipped) {
  TempDir dir;
  writeAccountTable(dir.path(), {accountLine("张三1", "小学", "947")});
  fs::create_directory(dir.path() / "张三1");
  fs::create_symlink("/dev/zero", dir.path() / "张三1" / "zero.txt");
  fs::create_symlink("/dev/urandom", dir.path() / "张三1" / "random.txt");
  ASSERT_EQ(mkfifo((dir.path() / "张三1" / "pipe.txt").c_str(), 0600), 0);
  const ProgramResult result = runIn(dir, "张三1 947\n10\n");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("题目已保存到: 张三1/"), std::string::npos) << result.out;
  EXPECT_EQ(paperCount(dir.path() / "张三1"), 1);
}

}  // namespace
}  // namespace qinghe
