/*
 * Checks the file-system layer on the operating system's own files. The tests that touch the disk
 * work in a temporary folder of their own, prepare it with plain test helpers, act through the
 * shared file system object, and then read back both the contents and the list of names left
 * behind. That list matters as much as the contents, since staging and creating go through
 * temporary files that must not outlast the operation. The path and folder-name tests at the end
 * touch no disk: they run tables of strings through pure functions, with rows chosen by platform
 * where the rules differ.
 */
#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qinghe::platform {
namespace {

// The tests work in real folders, on the OS's file system.
platform::FileSystem& disk = platform::osFileSystem();

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Sorts the names so that a comparison with a literal list does not depend on the order in which
// the system lists a folder. The listing is checked with EXPECT because gtest's ASSERT macros
// return without a value and so cannot stand in a function that returns one.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  EXPECT_TRUE(disk.getFilesInDirectory(folder.string(), &names).ok());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StagedFile, PublishingAsNewNeverReplacesAndKeepsTheFileForAnotherName) {
  TempDir dir;
  const std::string folder = dir.path().string();
  writeFile(dir.path() / "a.txt", "earlier");
  StagedFile staged;
  ASSERT_TRUE(
      StagedFile::stage(disk, folder, "paper", "new paper", FileAccess::Default, Durability::Flushed, &staged).ok());

  // The refused publishing must leave the staged file usable: the same object is published under
  // b.txt next, without being staged again. This lets a caller whose first name is taken simply
  // try another.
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
    // The inner block ends the staged file's life without a publishing. One entry exists inside
    // the block and none after it, so the destructor is what removes the temporary file.
    StagedFile staged;
    ASSERT_TRUE(
        StagedFile::stage(disk, folder, "accounts.conf", "x", FileAccess::OwnerOnly, Durability::Flushed, &staged)
            .ok());
    EXPECT_EQ(entriesOf(dir.path()).size(), 1u);
  }
  EXPECT_TRUE(entriesOf(dir.path()).empty());

  writeFile(dir.path() / "accounts.conf", "old");
  ASSERT_TRUE(writeFileDurably(disk, dir.at("accounts.conf"), "new", WriteMode::Replace, FileAccess::OwnerOnly).ok());
  EXPECT_EQ(readFile(dir.path() / "accounts.conf"), "new");
#ifndef _WIN32
  // The mask keeps the nine permission bits and drops the file type, so 0600 means that the owner
  // may read and write and nobody else may do anything. It is checked after a replacement, where
  // the mode asked for must hold although a file of that name already stood there.
  struct stat info {};
  ASSERT_EQ(stat(dir.at("accounts.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  EXPECT_EQ(
      writeFileDurably(disk, dir.at("accounts.conf"), "newer", WriteMode::CreateNew, FileAccess::OwnerOnly).kind(),
      ErrorKind::AlreadyExists);
  EXPECT_EQ(readFile(dir.path() / "accounts.conf"), "new");
  // One list covers both earlier writes: neither the replacement that succeeded nor the creation
  // that was refused may leave a temporary file beside the real one.
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"accounts.conf"}));
}

TEST(CreateFile, TheNameAppearsOnlyWithTheWholeContentAndIsNeverTakenOver) {
  TempDir dir;
  ASSERT_TRUE(createFile(disk, dir.at(".lock"), "lock", "host 1 2 token\n").ok());
  EXPECT_EQ(readFile(dir.path() / ".lock"), "host 1 2 token\n");
  EXPECT_EQ(createFile(disk, dir.at(".lock"), "lock", "other").kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(readFile(dir.path() / ".lock"), "host 1 2 token\n");
  // The temporary file it was written under is gone either way.
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{".lock"}));
}

TEST(OverwriteFile, WritesOverAnExistingFileWholeAndNeverCreatesOne) {
  TempDir dir;
  const std::string path = (dir.path() / "record").string();
  writeFile(dir.path() / "record", "a longer first content\n");
  // The new content has 6 bytes and the old one 23, so an overwrite that did not also cut the file
  // would leave 17 old bytes at the end and fail the comparison.
  ASSERT_TRUE(disk.overwriteFileInPlace(path, "short\n", Durability::Volatile).ok());
  EXPECT_EQ(readFile(dir.path() / "record"), "short\n");
  const Status missing = disk.overwriteFileInPlace((dir.path() / "none").string(), "x", Durability::Flushed);
  EXPECT_EQ(missing.kind(), ErrorKind::NotFound) << missing.toString();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none"));
}

TEST(StagedFile, AMissingFolderIsNotFoundAndLeavesNothing) {
  TempDir dir;
  StagedFile staged;
  const Status status =
      StagedFile::stage(disk, dir.at("gone"), "paper", "x", FileAccess::Default, Durability::Flushed, &staged);
  EXPECT_EQ(status.kind(), ErrorKind::NotFound);
  // The OS's words and the path travel with the failure.
  EXPECT_NE(status.toString().find("gone"), std::string::npos);
#ifdef _WIN32
  EXPECT_EQ(status.toString().find(": error "), std::string::npos) << "the system's words, not a bare number";
#else
  EXPECT_NE(status.toString().find("No such file"), std::string::npos);
#endif
}

TEST(ReadRegularFile, ReadsFilesWholeAndRefusesEverythingElseWithoutBlocking) {
  TempDir dir;
  const std::string big(200000, 'x');
  writeFile(dir.path() / "big", big);
  std::string content = "left over";
  ASSERT_TRUE(disk.readRegularFile(dir.at("big"), SIZE_MAX, &content).ok());
  EXPECT_EQ(content, big);

  std::filesystem::create_directory(dir.path() / "folder");
#ifdef _WIN32
  // NUL is the null device in every folder.
  const std::string others[] = {dir.at("folder"), dir.at("NUL"), "NUL"};
#else
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a read
  // that did not guard against this would hang the test. The link to /dev/zero covers the other
  // trap: it leads to a device that never reaches an end, and the limit of SIZE_MAX would not stop
  // the reading.
  ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
  const std::string others[] = {dir.at("fifo"), dir.at("folder"), dir.at("zero")};
#endif
  for (const std::string& other : others) {
    // Filled again for each path, because the call before has emptied it; otherwise a read that
    // left the output untouched would go unnoticed.
    content = "left over";
    EXPECT_EQ(disk.readRegularFile(other, SIZE_MAX, &content).kind(), ErrorKind::NotRegularFile) << other;
    EXPECT_TRUE(content.empty()) << other;
  }
  EXPECT_EQ(disk.readRegularFile(dir.at("missing"), SIZE_MAX, &content).kind(), ErrorKind::NotFound);
}

// A file over the caller's limit costs no memory: it is refused by its size,
// whichever read is used, and a file too large for the memory is refused as
// fast as a small one.
TEST(ReadRegularFile, AFileOverTheLimitIsRefusedByItsSizeBeforeItIsRead) {
  TempDir dir;
  writeFile(dir.path() / "hundred", std::string(100, 'x'));
  // The limit is inclusive: the file has 100 bytes, so 100 passes and 99 is refused. A limit of 0
  // means that no byte is allowed, not that there is no limit.
  const struct {
    const char* name;
    std::size_t limit;
    ErrorKind expected;
  } cases[] = {
      {"one byte to spare", 101, ErrorKind::None},
      {"exactly the limit", 100, ErrorKind::None},
      {"one byte over", 99, ErrorKind::TooLarge},
      {"nothing allowed", 0, ErrorKind::TooLarge},
  };
  for (const auto& c : cases) {
    for (const bool small : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (small ? ", readSmallFile" : ", readRegularFile"));
      std::string content = "left over";
      const Status read = small ? disk.readSmallFile(dir.at("hundred"), c.limit, &content)
                                : disk.readRegularFile(dir.at("hundred"), c.limit, &content);
      EXPECT_EQ(read.kind(), c.expected);
      EXPECT_EQ(content, c.expected == ErrorKind::None ? std::string(100, 'x') : "");
    }
  }

  // Read whole, it would not fit in the memory (see HUGE_FILE_BYTES).
  testing::writeHugeFile(dir.path() / "huge", "");
  std::string content;
  EXPECT_EQ(disk.readRegularFile(dir.at("huge"), 1 << 20, &content).kind(), ErrorKind::TooLarge);
  EXPECT_TRUE(content.empty());
  // The capacity shows what the size cannot: a string that was filled and then cleared would be
  // empty too, but would usually still hold its memory.
  EXPECT_LT(content.capacity(), std::size_t{1} << 20);
}

#ifdef __linux__
// A file whose size says nothing of its length (the kernel's files say 0, as
// one that grows after it was looked at would) is read no further than the
// limit allows.
TEST(ReadRegularFile, AFileLongerThanItsSizeSaidStopsAtTheLimit) {
  std::string content;
  std::string whole;
  ASSERT_TRUE(disk.readRegularFile("/proc/self/maps", SIZE_MAX, &whole).ok());
  // Makes sure that the file really is longer than the limit of 64 used next, as the refusal would
  // otherwise prove nothing.
  ASSERT_GT(whole.size(), 64u);
  EXPECT_EQ(disk.readRegularFile("/proc/self/maps", 64, &content).kind(), ErrorKind::TooLarge);
  EXPECT_TRUE(content.empty());
  EXPECT_LT(content.capacity(), 4096u);
}
#endif

// Staged files go into the folder of their final name, so a wrong folder would
// put them elsewhere, or nowhere.
TEST(PathParts, FolderAndLastNameOfAPath) {
  // A bare name lies in ".", so the folder is never an empty string. A root keeps its separator:
  // "/accounts.conf" gives "/", and on Windows "C:\accounts.conf" gives "C:\", because "C:" alone
  // would mean the current folder of that drive.
  const struct {
    const char* path;
    const char* folder;
    const char* baseName;
  } cases[] = {
      {"accounts.conf", ".", "accounts.conf"},
      {"张三1/2024-03-07-09-05-02.txt", "张三1", "2024-03-07-09-05-02.txt"},
      {"a/b/accounts.conf", "a/b", "accounts.conf"},
      {"/accounts.conf", "/", "accounts.conf"},
#ifdef _WIN32
      // As a user types them, e.g. qinghe-accounts --file C:\data\accounts.conf.
      {"C:\\data\\accounts.conf", "C:\\data", "accounts.conf"},
      {"data\\张三1/x.txt", "data\\张三1", "x.txt"},
      {"C:\\accounts.conf", "C:\\", "accounts.conf"},
      {"C:/accounts.conf", "C:/", "accounts.conf"},
      {"\\accounts.conf", "\\", "accounts.conf"},
#else
      {"a\\b", ".", "a\\b"},  // a backslash is part of a POSIX name
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(baseNameOf(c.path), c.baseName) << c.path;
  }
}

// On Windows "C:" counts as ending in a separator, since a backslash put after it would turn the
// drive's current folder into its root. "C:a" and "\a" count as absolute there, although Windows
// still completes them from the current folder or drive. On POSIX the same strings are ordinary
// relative names.
TEST(PathParts, AbsolutePathsAndFoldersThatEndInASeparator) {
  const struct {
    const char* path;
    bool absolute;
    bool endsInSeparator;
  } cases[] = {
      {"", false, false},
      {"张三1", false, false},
      {"a/b", false, false},
      {"/a", true, false},
      {"/", true, true},
      {"a/", false, true},
#ifdef _WIN32
      {"C:\\a", true, false},
      {"C:", true, true},
      {"C:a", true, false},
      {"\\a", true, false},
      {"\\\\server\\share\\", true, true},
      {"a\\", false, true},
#else
      {"C:\\a", false, false}, {"C:", false, false},    {"\\a", false, false}, {"a\\", false, false},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;
    EXPECT_EQ(endsInSeparator(c.path), c.endsInSeparator) << c.path;
  }
}

TEST(FolderNames, WindowsRefusesWhatItCannotNameAFolder) {
  struct Case {
    const char* name;
    bool posix;
    bool windows;
  };
  // Device names are refused in either case and with any extension, so "Nul.txt" and "aux.tar.gz"
  // fail, while "com10" and "console" pass because they merely begin like one. Windows also drops
  // a final dot or space, so a folder made as "a." would come out under another name.
  const Case cases[] = {
      {"张三1", true, true},      {"a.b", true, true},      {"com10", true, true},       {"console", true, true},
      {"", false, false},         {".", false, false},      {"..", false, false},        {"a/b", false, false},
      {"a\\b", true, false},      {"a:b", true, false},     {"a*b", true, false},        {"a?b", true, false},
      {"a\"b", true, false},      {"a<b", true, false},     {"a>b", true, false},        {"a|b", true, false},
      {"a\x01b", true, false},    {"a.", true, false},      {"a ", true, false},         {"CON", true, false},
      {"con", true, false},       {"Nul.txt", true, false}, {"aux.tar.gz", true, false}, {"COM1", true, false},
      {"lpt9.conf", true, false}, {"PRN ", true, false},
  };
  for (const Case& c : cases) {
    // Both rule sets are checked on every platform, so a change to the Windows rules shows up in a
    // POSIX build too. Only the choice that canBeFolderName makes between them depends on the
    // platform.
    EXPECT_EQ(canBeFolderNameOnPosix(c.name), c.posix) << c.name;
    EXPECT_EQ(canBeFolderNameOnWindows(c.name), c.windows) << c.name;
#ifdef _WIN32
    EXPECT_EQ(canBeFolderName(c.name), c.windows) << c.name;
#else
    EXPECT_EQ(canBeFolderName(c.name), c.posix) << c.name;
#endif
  }
}

}  // namespace
}  // namespace qinghe::platform
