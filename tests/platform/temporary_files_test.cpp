#include "platform/temporary_files.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/process.h"
#include "support/ended_process.h"
#include "support/temp_dir.h"
#include "platform/file_system.h"

namespace qinghe::platform {
namespace {

// The tests work in real folders, on the OS's file system.
platform::FileSystem& disk = platform::osFileSystem();

namespace fs = std::filesystem;
using testing::endedProcessId;
using testing::runningProcessId;
using testing::TempDir;
using testing::writeFile;

TEST(TemporaryFileName, TheWriterIsReadBackFromTheName) {
  // The stem holds a dot itself, so a name cannot be read by splitting at dots alone; that is why
  // the reader is given the stem too.
  const std::string name = temporaryFileName("accounts.conf", "pc-12", 4711, 3);
  EXPECT_EQ(name, ".accounts.conf.pc-12.4711.3.tmp");
  const std::optional<TemporaryFileWriter> writer = temporaryFileWriter(name, "accounts.conf");
  ASSERT_TRUE(writer.has_value());
  EXPECT_EQ(writer->host, "pc-12");
  EXPECT_EQ(writer->pid, 4711);
  // A host name outside ASCII, as hostName() encodes it, comes back whole.
  const std::string host = encodeHostName("甲乙");
  const std::optional<TemporaryFileWriter> encoded =
      temporaryFileWriter(temporaryFileName("paper", host, 12, 0), "paper");
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(encoded->host, host);
  EXPECT_NE(encoded->host, encodeHostName("丙丁"));
}

TEST(TemporaryFileName, OtherNamesHaveNoWriter) {
  // In order: another stem, a process id that is no number, no host, no ".tmp", no leading dot, a
  // host with a dot in it, an empty host, and a paper's name.
  for (const char* name : {".paper.pc.1.0.tmp", ".accounts.conf.pc.x.0.tmp", ".accounts.conf.1.0.tmp",
                           ".accounts.conf.pc.1.0", "accounts.conf.pc.1.0.tmp", ".accounts.conf.a.b.1.0.tmp",
                           ".accounts.conf..1.0.tmp", "2024-03-07-09-05-02.txt"}) {
    EXPECT_FALSE(temporaryFileWriter(name, "accounts.conf").has_value()) << name;
  }
}

TEST(AbandonedTemporaryFiles, OnlyFilesWhoseWriterIsGoneAreRemoved) {
  TempDir dir;
  const std::string host = hostName();
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  struct Entry {
    std::string name;
    bool aged;
    bool removed;
  };
  const std::vector<Entry> entries{
      {temporaryFileName("paper", host, endedProcessId(), 0), false, true},          // this host, process gone
      {temporaryFileName("paper", host, runningProcessId(), 0), true, false},        // this host, still running
      {temporaryFileName("paper", host, currentProcessId(), 0), false, true},        // an earlier process of this id
      {temporaryFileName("paper", "elsewhere", 12, 0), false, false},                // another host, recent
      {temporaryFileName("paper", "elsewhere", 12, 1), true, true},                  // another host, old
      {".paper-77-0.tmp", true, false},                                              // no writer in its name
      {temporaryFileName("accounts.conf", host, endedProcessId(), 0), true, false},  // another stem
      {"2024-03-07-09-05-02.txt", true, false},                                      // a paper
      {".lock", true, false},
  };
  for (const Entry& entry : entries) {
    writeFile(dir.path() / entry.name, "x");
    if (entry.aged) fs::last_write_time(dir.path() / entry.name, old);
  }
  const int removed = removeAbandonedTemporaryFiles(disk, dir.path().string(), "paper");
  EXPECT_EQ(removed, std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.removed; }));
  for (const Entry& entry : entries) EXPECT_EQ(fs::exists(dir.path() / entry.name), !entry.removed) << entry.name;
}

// A server stages files on many threads at once: a clean-up pass on one of
// them leaves the files that the others are staging, and takes them once
// they are published or dropped.
TEST(AbandonedTemporaryFiles, FilesThisProcessIsStagingStay) {
  TempDir dir;
  const std::string folder = dir.path().string();
  std::vector<std::string> names;
  {
    StagedFile kept;
    StagedFile dropped;
    ASSERT_TRUE(StagedFile::stage(disk, folder, "paper", "a", FileAccess::Default, Durability::Volatile, &kept).ok());
    ASSERT_TRUE(
        StagedFile::stage(disk, folder, "paper", "b", FileAccess::Default, Durability::Volatile, &dropped).ok());
    EXPECT_EQ(removeAbandonedTemporaryFiles(disk, folder, "paper"), 0);
    EXPECT_EQ(testing::entryNames(dir.path()).size(), 2u);
    ASSERT_TRUE(kept.publishReplacing(folder + "/kept.txt").ok());
    // A file left under a staged name once its owner let go (as by a kill)
    // is an earlier process's leftover for the next pass.
    names.push_back(platform::baseNameOf(dropped.temporaryPath()));
  }
  writeFile(dir.path() / names[0], "b");
  EXPECT_EQ(removeAbandonedTemporaryFiles(disk, folder, "paper"), 1);
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{"kept.txt"});
}

// The calendar clock of this computer, off by hours: a file of another host
// is judged by the file server's clock alone.
std::int64_t hoursAhead() { return calendarSecondsFromOs() + 5 * 3600; }
std::int64_t hoursBehind() { return calendarSecondsFromOs() - 5 * 3600; }

TEST(AbandonedTemporaryFiles, AnotherHostsFilesAreJudgedByTheFileServersClock) {
  for (const CalendarClock skewed : {hoursAhead, hoursBehind}) {
    TempDir dir;
    const std::string recent = temporaryFileName("paper", "elsewhere", 12, 0);
    const std::string old = temporaryFileName("paper", "elsewhere", 12, 1);
    writeFile(dir.path() / recent, "x");
    writeFile(dir.path() / old, "x");
    fs::last_write_time(dir.path() / old, fs::file_time_type::clock::now() - std::chrono::hours(2));
    setCalendarClock(skewed);
    const int removed = removeAbandonedTemporaryFiles(disk, dir.path().string(), "paper");
    setCalendarClock(nullptr);
    EXPECT_EQ(removed, 1);
    // The probe that asked the server's time is gone too.
    EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{recent});
  }
}

}  // namespace
}  // namespace qinghe::platform
