// The file system in memory keeps the meaning of the platform's calls: a
// folder lists what lies right inside it, never deeper or beside it; a folder
// moves with everything below it; a path reads alike however it is spelled.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"

namespace qinghe::platform {
namespace {

// One file system in memory for the whole program, as the disk is one.
MemoryFileSystem disk;

std::vector<std::string> listed(const std::string& folder) {
  std::vector<std::string> names;
  EXPECT_TRUE(disk.getFilesInDirectory(folder, &names).ok()) << folder;
  std::sort(names.begin(), names.end());
  return names;
}

// Makes the folders in their order, then the files, each holding its own path.
void makeTree(const std::vector<std::string>& folders, const std::vector<std::string>& files) {
  for (const std::string& folder : folders) ASSERT_TRUE(disk.createDirectory(folder).ok()) << folder;
  for (const std::string& file : files) {
    ASSERT_TRUE(disk.writeNewFile(file, file, FileAccess::Default, Durability::Volatile).ok()) << file;
  }
}

TEST(MemoryFileSystem, AFolderListsOnlyWhatLiesRightInsideIt) {
  // Names chosen to sort between a folder's entries: "a0" and "a.txt" beside
  // "a", "a/b/c" below "a/b".
  makeTree({"list", "list/a", "list/a/b"}, {"list/a0", "list/a.txt", "list/a/x", "list/a/b/c"});
  EXPECT_EQ(listed("list"), (std::vector<std::string>{"a", "a.txt", "a0"}));
  EXPECT_EQ(listed("list/a"), (std::vector<std::string>{"b", "x"}));
  EXPECT_EQ(listed("./list//a/"), (std::vector<std::string>{"b", "x"}));
  EXPECT_EQ(listed("list/a/b/../b"), (std::vector<std::string>{"c"}));
  EXPECT_TRUE(std::ranges::count(listed(""), "list") == 1);
  std::vector<std::string> names;
  EXPECT_FALSE(disk.getFilesInDirectory("list/none", &names).ok());

  EXPECT_FALSE(disk.removeDirectory("list/a/b").ok()) << "a folder with a file in it";
  ASSERT_TRUE(disk.removeFile("list/a/b/c").ok());
  EXPECT_TRUE(disk.removeDirectory("list/a/b").ok());
}

TEST(MemoryFileSystem, AFolderMovesWithEverythingBelowIt) {
  makeTree({"move", "move/from", "move/from/deep"}, {"move/from/deep/file", "move/from0"});
  ASSERT_TRUE(disk.renameEntry("move/from", "move/to").ok());
  EXPECT_EQ(listed("move"), (std::vector<std::string>{"from0", "to"}));
  std::string content;
  ASSERT_TRUE(disk.readRegularFile("move/to/deep/file", SIZE_MAX, &content).ok());
  EXPECT_EQ(content, "move/from/deep/file");
  EXPECT_FALSE(disk.directoryExists("move/from/deep"));
  EXPECT_FALSE(disk.renameEntry("move/to", "move/from0").ok()) << "the new name is taken";
}

TEST(MemoryFileSystem, AFileOverTheLimitIsRefusedAndNothingOfItIsGiven) {
  makeTree({"limit"}, {"limit/file"});
  for (const bool small : {false, true}) {
    SCOPED_TRACE(small ? "readSmallFile" : "readRegularFile");
    std::string content = "left over";
    const auto read = [&](std::size_t limit) {
      return small ? disk.readSmallFile("limit/file", limit, &content)
                   : disk.readRegularFile("limit/file", limit, &content);
    };
    EXPECT_EQ(read(9).kind(), ErrorKind::TooLarge);
    EXPECT_EQ(content, "");
    EXPECT_TRUE(read(10).ok());
    EXPECT_EQ(content, "limit/file");
  }
}

}  // namespace
}  // namespace qinghe::platform
