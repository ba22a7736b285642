// The "\\?\" form of deep Windows paths and, on Windows, the program's file
// calls in a working folder deeper than MAX_PATH.
#include "platform/working_folder.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/temp_dir.h"
#ifdef _WIN32
#include "platform/windows_paths.h"
#endif

namespace qinghe::platform {
namespace {

// The tests work in real folders, on the OS's file system.
platform::FileSystem& disk = platform::osFileSystem();

TEST(ExtendedLengthPath, DrivesAndSharesGetTheirFormsEverythingElseStays) {
  // A drive path gets "\\?\" in front, and a share has its two leading backslashes replaced:
  // "\\server\share" becomes "\\?\UNC\server\share". Paths already extended and device paths stay.
  // So do "relative\x" and "C:relative", since the extended form can't express a path that depends
  // on a current folder. The function works on text alone, so this test runs on every platform.
  const struct {
    const char* full;
    const char* extended;
  } cases[] = {
      {"C:\\数据\\张三1\\x.txt", "\\\\?\\C:\\数据\\张三1\\x.txt"},
      {"d:\\", "\\\\?\\d:\\"},
      {"\\\\server\\share\\青禾", "\\\\?\\UNC\\server\\share\\青禾"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share"},
      {"\\\\.\\CON", "\\\\.\\CON"},
      {"relative\\x", "relative\\x"},
      {"C:relative", "C:relative"},
  };
  for (const auto& c : cases) EXPECT_EQ(extendedLengthPathOnWindows(c.full), c.extended) << c.full;
}

#ifdef _WIN32
// Restores the working folder that the test started in.
class WorkingFolderScope {
 public:
  // The folder is noted on construction, so the scope must be made before the test enters another
  // one.
  WorkingFolderScope() { EXPECT_TRUE(absolutePath(".", &previous_).ok()); }
  ~WorkingFolderScope() { EXPECT_TRUE(enterWorkingFolder(previous_).ok()); }
  // A copy would restore the folder a second time, when the copy ends.
  WorkingFolderScope(const WorkingFolderScope&) = delete;
  WorkingFolderScope& operator=(const WorkingFolderScope&) = delete;

 private:
  std::string previous_;
};

TEST(DeepWorkingFolder, RelativePathsGoInTheExtendedFormAndEveryFileCallWorks) {
  testing::TempDir dir;
  // The three names alone are 80 + 100 + 100 = 280 UTF-16 units, past MAX_PATH's 260, while each
  // stays under the 255 allowed for a single name.
  std::filesystem::path deep = dir.path() / std::wstring(80, L'深') / std::string(100, 'a') / std::string(100, 'b');
  // Windows doesn't take '/' as a separator in the extended form, so the expected paths below need
  // backslashes throughout.
  deep.make_preferred();
  std::filesystem::create_directories(deep);
  ASSERT_GT(deep.wstring().size(), 260U);
  // Declared after `dir` and so destroyed before it: the process leaves the deep folder first, as
  // Windows doesn't remove a folder that is some process's working folder.
  const WorkingFolderScope restore;
  ASSERT_TRUE(enterWorkingFolder(testing::utf8Of(deep)).ok());

  EXPECT_EQ(widePath("张三1/x.txt"), L"\\\\?\\" + deep.wstring() + L"\\张三1\\x.txt");
  // "." and ".." are resolved in the text, before the folder exists, because Windows takes them
  // literally after "\\?\".
  EXPECT_EQ(widePath("./张三1/../张三1"), L"\\\\?\\" + deep.wstring() + L"\\张三1");
  EXPECT_EQ(widePath("C:/short/x.txt"), L"C:/short/x.txt") << "a short path goes as it is";
  std::string absolute;
  ASSERT_TRUE(absolutePath("accounts.conf", &absolute).ok());
  EXPECT_EQ(absolute, testing::utf8Of(deep / "accounts.conf"));

  ASSERT_TRUE(disk.createDirectory("张三1").ok());
  EXPECT_TRUE(disk.directoryExists("张三1"));
  ASSERT_TRUE(writeFileDurably(disk, "张三1/a.txt", "1. 1 + 1", WriteMode::CreateNew, FileAccess::Default).ok());
  ASSERT_TRUE(writeFileDurably(disk, "张三1/a.txt", "1. 2 + 2", WriteMode::Replace, FileAccess::Default).ok());
  // The refused write must leave the file alone; the reads below still find "1. 2 + 2", not "x".
  EXPECT_EQ(writeFileDurably(disk, "张三1/a.txt", "x", WriteMode::CreateNew, FileAccess::Default).kind(),
            ErrorKind::AlreadyExists);
  std::vector<std::string> names;
  ASSERT_TRUE(disk.getFilesInDirectory("张三1", &names).ok());
  // The exact list also shows that neither write left a staged file behind.
  EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
  std::string content;
  ASSERT_TRUE(disk.readRegularFile("张三1/a.txt", SIZE_MAX, &content).ok());
  EXPECT_EQ(content, "1. 2 + 2");
  // Read by its full path, so a file written relative to some other folder would be noticed.
  EXPECT_EQ(testing::readFile(deep / L"张三1" / "a.txt"), "1. 2 + 2") << "it is where the folder is";
  EXPECT_TRUE(disk.removeFile("张三1/a.txt").ok());
}
#endif

}  // namespace
}  // namespace qinghe::platform
