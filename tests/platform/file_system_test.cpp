#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qinghe::platform {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  EXPECT_TRUE(listDirectory(folder.string(), &names).ok());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StagedFile, PublishingAsNewNeverReplacesAndKeepsTheFileForAnotherName) {
  TempDir dir;
  const std::string folder = dir.path().string();
  writeFile(dir.path() / "a.txt", "earlier");
  StagedFile staged;
  ASSERT_TRUE(StagedFile::stage(folder, "paper", "new paper", FileAccess::Default, &staged).ok());

  const Status taken = staged.publishAsNew(dir.at("a.txt"));
  EXPECT_EQ(taken.kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(readFile(dir.path() / "a.txt"), "earlier");
  ASSERT_TRUE(staged.publishAsNew(dir.at("b.txt")).ok());
  EXPECT_EQ(readFile(dir.path() / "b.txt"), "new paper");
  // The temporary name is gone once the file has its name.
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(StagedFile, AnUnpublishedFileIsRemovedAndReplacingIsAtomic) {
  TempDir dir;
  const std::string folder = dir.path().string();
  {
    StagedFile staged;
    ASSERT_TRUE(StagedFile::stage(folder, "accounts.conf", "x", FileAccess::OwnerOnly, &staged).ok());
    EXPECT_EQ(entriesOf(dir.path()).size(), 1u);
  }
  EXPECT_TRUE(entriesOf(dir.path()).empty());

  writeFile(dir.path() / "accounts.conf", "old");
  ASSERT_TRUE(writeFileDurably(dir.at("accounts.conf"), "new", WriteMode::Replace, FileAccess::OwnerOnly).ok());
  EXPECT_EQ(readFile(dir.path() / "accounts.conf"), "new");
  struct stat info {};
  ASSERT_EQ(stat(dir.at("accounts.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(writeFileDurably(dir.at("accounts.conf"), "newer", WriteMode::CreateNew, FileAccess::OwnerOnly).kind(),
            ErrorKind::AlreadyExists);
  EXPECT_EQ(readFile(dir.path() / "accounts.conf"), "new");
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"accounts.conf"}));
}

TEST(StagedFile, AMissingFolderIsNotFoundAndLeavesNothing) {
  TempDir dir;
  StagedFile staged;
  const Status status = StagedFile::stage(dir.at("gone"), "paper", "x", FileAccess::Default, &staged);
  EXPECT_EQ(status.kind(), ErrorKind::NotFound);
  // The OS's words and the path travel with the failure.
  EXPECT_NE(status.toString().find("gone"), std::string::npos);
  EXPECT_NE(status.toString().find("No such file"), std::string::npos);
}

TEST(ReadRegularFile, ReadsFilesWholeAndRefusesEverythingElseWithoutBlocking) {
  TempDir dir;
  const std::string big(200000, 'x');
  writeFile(dir.path() / "big", big);
  std::string content = "left over";
  ASSERT_TRUE(readRegularFile(dir.at("big"), &content).ok());
  EXPECT_EQ(content, big);

  ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder");
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
  for (const char* name : {"fifo", "folder", "zero"}) {
    EXPECT_EQ(readRegularFile(dir.at(name), &content).kind(), ErrorKind::NotRegularFile) << name;
    EXPECT_TRUE(content.empty()) << name;
  }
  EXPECT_EQ(readRegularFile(dir.at("missing"), &content).kind(), ErrorKind::NotFound);
}

TEST(FolderNames, WindowsRefusesWhatItCannotNameAFolder) {
  struct Case {
    const char* name;
    bool posix;
    bool windows;
  };
  const Case cases[] = {
      {"张三1", true, true},   {"a.b", true, true},     {"com10", true, true},   {"console", true, true},
      {"", false, false},      {".", false, false},     {"..", false, false},    {"a/b", false, false},
      {"a\\b", true, false},  {"a:b", true, false},    {"a*b", true, false},    {"a?b", true, false},
      {"a\"b", true, false},   {"a<b", true, false},    {"a>b", true, false},    {"a|b", true, false},
      {"a\x01b", true, false}, {"a.", true, false},     {"a ", true, false},     {"CON", true, false},
      {"con", true, false},    {"Nul.txt", true, false}, {"aux.tar.gz", true, false}, {"COM1", true, false},
      {"lpt9.conf", true, false}, {"PRN ", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canBeFolderNameOnPosix(c.name), c.posix) << c.name;
    EXPECT_EQ(canBeFolderNameOnWindows(c.name), c.windows) << c.name;
  }
}

}  // namespace
}  // namespace qinghe::platform
