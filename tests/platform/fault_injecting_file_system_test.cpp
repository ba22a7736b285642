// The wrapper fails exactly the calls a test chose, in the way it chose, and
// passes every other call on unchanged, so that a test of the code above the
// file system can reach each of its failure branches.
#include "platform/fault_injecting_file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_file_system.h"

namespace qinghe::platform {
namespace {

class FaultInjectingFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory_.createDirectory("d").ok());
    for (const char* name : {"d/a.txt", "d/b.txt"}) {
      ASSERT_TRUE(memory_.writeNewFile(name, name, FileAccess::Default, Durability::Volatile).ok());
    }
  }

  // The kinds of the next `count` calls of removeFile on `path`; each call
  // that succeeds puts the file back, so that the next call finds it again.
  std::vector<ErrorKind> removals(const std::string& path, int count) {
    std::vector<ErrorKind> kinds;
    for (int i = 0; i < count; ++i) {
      const Status removed = faulty_.removeFile(path);
      kinds.push_back(removed.kind());
      if (removed.ok()) (void)memory_.writeNewFile(path, "again", FileAccess::Default, Durability::Volatile);
    }
    return kinds;
  }

  MemoryFileSystem memory_;
  FaultInjectingFileSystem faulty_{memory_};
};

TEST_F(FaultInjectingFileSystemTest, FailsTheChosenCallsOnlyAndCountsEveryCall) {
  constexpr ErrorKind OK = ErrorKind::None;
  struct Case {
    const char* name;
    FileFault fault;
    std::vector<ErrorKind> expected;
  };
  const std::vector<Case> cases = {
      {"OnceNext", FileFault::failing(FileOperation::RemoveFile, ErrorKind::Other, 5), {ErrorKind::Other, OK, OK}},
      {"ThirdCallTwice",
       FileFault::failing(FileOperation::RemoveFile, ErrorKind::Busy).after(2).times(2),
       {OK, OK, ErrorKind::Busy, ErrorKind::Busy, OK}},
      {"Every",
       FileFault::failing(FileOperation::RemoveFile, ErrorKind::NoSpace).everyTime(),
       {ErrorKind::NoSpace, ErrorKind::NoSpace, ErrorKind::NoSpace}},
      {"OtherPathOnly", FileFault::failing(FileOperation::RemoveFile, ErrorKind::Other).forPath("b.txt"), {OK, OK}},
      {"OtherOperationOnly",
       FileFault::failing(FileOperation::RemoveDirectory, ErrorKind::Other).everyTime(),
       {OK, OK}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faulty_.clearFaults();
    const int before = faulty_.calls(FileOperation::RemoveFile);
    faulty_.inject(c.fault);
    EXPECT_EQ(removals("d/a.txt", static_cast<int>(c.expected.size())), c.expected);
    EXPECT_EQ(faulty_.calls(FileOperation::RemoveFile) - before, static_cast<int>(c.expected.size()));
  }
}

TEST_F(FaultInjectingFileSystemTest, AFailureCarriesItsKindOsErrorAndPathAndChangesNothing) {
  faulty_.inject(FileFault::failing(FileOperation::RenameEntry, ErrorKind::Other, 5).forPath("b"));
  const Status renamed = faulty_.renameEntry("d/a.txt", "d/b2.txt");
  EXPECT_EQ(renamed.kind(), ErrorKind::Other);
  EXPECT_EQ(renamed.osError(), 5);
  EXPECT_TRUE(renamed.toString().starts_with("d/b2.txt: ")) << renamed.toString();
  EntryInfo info;
  ASSERT_TRUE(memory_.inspectEntry("d/a.txt", &info).ok());
  EXPECT_EQ(info.type, EntryType::File);
  EXPECT_EQ(faulty_.faulted(FileOperation::RenameEntry), 1);

  faulty_.inject(FileFault::failing(FileOperation::ReadRegularFile, ErrorKind::PermissionDenied));
  std::string content = "left over";
  EXPECT_EQ(faulty_.readRegularFile("d/a.txt", SIZE_MAX, &content).kind(), ErrorKind::PermissionDenied);
  EXPECT_EQ(content, "");
  EXPECT_TRUE(faulty_.readRegularFile("d/a.txt", SIZE_MAX, &content).ok());
  EXPECT_EQ(content, "d/a.txt");
}

TEST_F(FaultInjectingFileSystemTest, ARemovalClaimedDoneLeavesTheNameStanding) {
  faulty_.inject(FileFault::claimingDone(FileOperation::RemoveFile));
  EXPECT_TRUE(faulty_.removeFile("d/a.txt").ok());
  EntryInfo info;
  ASSERT_TRUE(faulty_.inspectEntry("d/a.txt", &info).ok());
  EXPECT_EQ(info.type, EntryType::File);
  EXPECT_TRUE(faulty_.removeFile("d/a.txt").ok());
  ASSERT_TRUE(faulty_.inspectEntry("d/a.txt", &info).ok());
  EXPECT_EQ(info.type, EntryType::Missing);
}

TEST_F(FaultInjectingFileSystemTest, TheCompositionsAboveItMeetTheFaults) {
  // A staged file that cannot be written leaves nothing; a publishing that
  // finds no space keeps the staged file for the caller to drop.
  faulty_.inject(FileFault::failing(FileOperation::WriteNewFile, ErrorKind::NoSpace));
  EXPECT_EQ(createFile(faulty_, "d/c.txt", "c", "content").kind(), ErrorKind::NoSpace);
  faulty_.inject(FileFault::failing(FileOperation::LinkAsNew, ErrorKind::NoSpace));
  EXPECT_EQ(createFile(faulty_, "d/c.txt", "c", "content").kind(), ErrorKind::NoSpace);
  std::vector<std::string> names;
  ASSERT_TRUE(memory_.getFilesInDirectory("d", &names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(createFile(faulty_, "d/c.txt", "c", "content").ok());
  EXPECT_EQ(faulty_.calls(FileOperation::WriteNewFile), 3);
}

// A sweep stops a process before each of its calls in turn: the pause runs
// before exactly the numbered call, counted over every operation, and from
// the end on nothing reaches the file system underneath.
TEST_F(FaultInjectingFileSystemTest, PausesBeforeTheNumberedCallAndEndsAtOne) {
  std::vector<std::string> seen;
  faulty_.pauseBeforeCall(3, [&] {
    std::vector<std::string> names;
    (void)memory_.getFilesInDirectory("d", &names);
    seen = names;
    (void)memory_.removeFile("d/b.txt");
  });
  faulty_.endAtCall(5);
  EXPECT_TRUE(faulty_.directoryExists("d"));        // 1
  EXPECT_TRUE(faulty_.removeFile("d/a.txt").ok());  // 2
  EXPECT_EQ(seen, std::vector<std::string>{});
  EXPECT_EQ(faulty_.removeFile("d/b.txt").kind(), ErrorKind::NotFound);  // 3: removed meanwhile
  EXPECT_EQ(seen, (std::vector<std::string>{"b.txt"}));
  EXPECT_TRUE(faulty_.createDirectory("d/e").ok());                               // 4
  EXPECT_EQ(faulty_.createDirectory("d/f").kind(), ErrorKind::ReadOnly);  // 5: ended
  EXPECT_FALSE(faulty_.directoryExists("d"));                                     // 6
  EXPECT_FALSE(memory_.directoryExists("d/f"));
  EXPECT_EQ(faulty_.totalCalls(), 6);
}

}  // namespace
}  // namespace qinghe::platform
