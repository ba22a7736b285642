#include "locking/lock.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <cerrno>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/fault_injecting_file_system.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"
#include "platform/transient_retry.h"
#include "platform/process.h"
#include "platform/temporary_files.h"
#include "support/ended_process.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace qinghe::locking {
namespace {

// The tests work in real folders, on the OS's file system.
platform::FileSystem& disk = platform::osFileSystem();

namespace fs = std::filesystem;
using testing::endedProcessId;
using testing::FakeClock;
using testing::runningProcessId;
using testing::TempDir;
using testing::writeFile;

// What a take() on a fake clock told its observer, and when.
struct Told {
  FakeClock clock;
  const std::int64_t start = clock.milliseconds();
  std::vector<Event> events;
  std::vector<std::int64_t> times;
  Options options(std::int64_t breakAfterSeconds, platform::FileSystem& on = disk) {
    Options options{on};
    options.breakAfterSeconds = breakAfterSeconds;
    options.observer = [this](Event event, const std::string&) {
      events.push_back(event);
      times.push_back(elapsed());
    };
    options.clock = &clock;
    return options;
  }
  int count(Event event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
  // Milliseconds on the fake clock since the start.
  std::int64_t elapsed() { return clock.milliseconds() - start; }
};

// The OS's clock, which also says when its owner first waits for the lock.
class NoticingClock final : public platform::MonotonicClock {
 public:
  std::int64_t milliseconds() override { return platform::osClock().milliseconds(); }
  void sleep(int milliseconds) override { platform::osClock().sleep(milliseconds); }
  void waitForChange(platform::FolderWatch& watch, int milliseconds) override {
    waited = true;
    platform::osClock().waitForChange(watch, milliseconds);
  }
  std::atomic<bool> waited{false};
};

class LockTest : public ::testing::Test {
 protected:
  fs::path lockPath() const { return dir.path() / ".lock"; }
  std::string path() const { return lockPath().string(); }
  TempDir dir;
};

TEST_F(LockTest, ExcludesUntilReleasedAndLeavesNothing) {
  std::atomic<bool> firstReleased{false};
  std::atomic<bool> secondHeldAfterRelease{false};
  NoticingClock secondsClock;
  std::thread second;
  {
    Lock first;
    ASSERT_TRUE(Lock::take(path(), Options{disk}, &first).ok());
    EXPECT_TRUE(first.isStillHeld());
    EXPECT_TRUE(fs::is_directory(lockPath()));
    second = std::thread([&] {
      Options options{disk};
      options.clock = &secondsClock;
      Lock lock;
      const bool taken = Lock::take(path(), options, &lock).ok();
      secondHeldAfterRelease = taken && firstReleased.load();
    });
    // Released once the second taker waits for it.
    while (!secondsClock.waited) std::this_thread::yield();
    firstReleased = true;
  }
  second.join();
  EXPECT_TRUE(secondHeldAfterRelease);
  EXPECT_TRUE(testing::entryNames(dir.path()).empty()) << "nothing remains between holdings";
}

TEST_F(LockTest, ManyTakersInTurnNeverOverlap) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 6; ++t) {
    takers.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        Lock lock;
        ASSERT_TRUE(Lock::take(path(), Options{disk}, &lock).ok());
        if (inside.fetch_add(1) != 0) ++overlaps;
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& taker : takers) taker.join();
  EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(LockTest, AHolderOfThisComputerThatIsGoneIsBrokenAtOnce) {
  fs::create_directory(lockPath());
  writeFile(lockPath() / OWNER_FILE, platform::hostName() + " " + std::to_string(endedProcessId()) + " t\n");
  Told told;
  Lock lock;
  ASSERT_TRUE(Lock::take(path(), told.options(BREAK_AFTER_SECONDS), &lock).ok());
  EXPECT_TRUE(told.clock.waits().empty()) << "waited as if the holder might live";
  EXPECT_EQ(told.count(Event::Broken), 1);
  EXPECT_TRUE(lock.isStillHeld());
}

TEST_F(LockTest, ALockFolderLeftWithoutItsOwnerLineIsBrokenByTheFileServersClock) {
  // Its taker died between making the folder and writing the line; the file
  // server's clock (a file written beside it now) says that was a while ago.
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::seconds(30);
  const struct {
    const char* name;
    bool empty;
  } cases[] = {
#ifndef _WIN32
      // A folder's time cannot be set on Windows.
      {"Empty", true},
#endif
      {"OwnerFileWithoutWholeLine", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directory(lockPath());
    if (c.empty) {
      fs::last_write_time(lockPath(), longAgo);
    } else {
      writeFile(lockPath() / OWNER_FILE, "pc 12");
      fs::last_write_time(lockPath() / OWNER_FILE, longAgo);
    }
    Told told;
    Lock lock;
    ASSERT_TRUE(Lock::take(path(), told.options(BREAK_AFTER_SECONDS), &lock).ok());
    EXPECT_EQ(told.count(Event::Broken), 1);
    EXPECT_LT(told.elapsed(), 2000) << "broken by the break time, not by the server's clock";
    lock.release();
    EXPECT_TRUE(testing::entryNames(dir.path()).empty()) << "the probe or the lock stayed";
  }
}

TEST_F(LockTest, AHolderThatStaysUnchangedForTheBreakTimeIsBrokenAndFindsOut) {
  Lock stopped;
  ASSERT_TRUE(Lock::take(path(), Options{disk}, &stopped).ok());
  Told told;
  Lock next;
  // A short break time: each wait of the fake clock is still a look at the disk.
  constexpr std::int64_t BREAK_SECONDS = 5;
  ASSERT_TRUE(Lock::take(path(), told.options(BREAK_SECONDS), &next).ok());
  EXPECT_GT(told.elapsed(), BREAK_SECONDS * 1000) << "a live holding was broken before the break time";
  EXPECT_LT(told.elapsed(), BREAK_SECONDS * 1000 + 100) << "waited on past the break time";
  EXPECT_EQ(told.count(Event::Broken), 1);
  EXPECT_FALSE(stopped.isStillHeld());
  stopped.release();
  EXPECT_TRUE(next.isStillHeld()) << "the broken holder's release took the new holder's lock";
}

TEST_F(LockTest, AWaitIsToldOnceAfterTwoSeconds) {
  Lock holder;
  ASSERT_TRUE(Lock::take(path(), Options{disk}, &holder).ok());
  Told told;
  constexpr std::int64_t RELEASED_AT = WAIT_NOTICE_MILLISECONDS + 700;
  told.clock.at(told.start + RELEASED_AT, [&] { holder.release(); });
  Lock lock;
  ASSERT_TRUE(Lock::take(path(), told.options(BREAK_AFTER_SECONDS), &lock).ok());
  EXPECT_EQ(told.events, std::vector<Event>{Event::Waiting});
  ASSERT_EQ(told.times.size(), 1u);
  EXPECT_GE(told.times[0], WAIT_NOTICE_MILLISECONDS) << "told too early";
  EXPECT_LT(told.times[0], WAIT_NOTICE_MILLISECONDS + 30) << "told late";
  EXPECT_LT(told.elapsed(), RELEASED_AT + 100) << "the release was seen late";
}

TEST_F(LockTest, ALockHeldInTurnByOthersForTooLongFailsBusy) {
  // Every second another holder: no state lasts the break time, and the take
  // ends after the break time and a few seconds.
  constexpr std::int64_t BREAK_SECONDS = 3;
  Told told;
  fs::create_directory(lockPath());
  for (int second = 0; second < 2 * BREAK_SECONDS + 10; ++second) {
    told.clock.at(told.start + second * 1000, [this, second] {
      writeFile(lockPath() / OWNER_FILE, "elsewhere " + std::to_string(second + 1) + " t\n");
    });
  }
  Lock lock;
  const platform::Status status = Lock::take(path(), told.options(BREAK_SECONDS), &lock);
  EXPECT_EQ(status.kind(), platform::ErrorKind::Busy);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(told.count(Event::Broken), 0);
  EXPECT_EQ(told.count(Event::GaveUp), 1);
  EXPECT_GE(told.elapsed(), BREAK_SECONDS * 1000);
  EXPECT_LT(told.elapsed(), BREAK_SECONDS * 1000 + 10000);
}

// Whatever stands at the lock's name that no live holder made is held by
// someone unknown: it is broken after the break time, never taken for no
// lock, and nothing blocks on it.
struct OddEntry {
  const char* name;
  void (*make)(const fs::path& lock);
};

const OddEntry ODD_ENTRIES[] = {
    {"FileHoldingAnOwnerLine", [](const fs::path& lock) { writeFile(lock, "elsewhere 12 1 t\n"); }},
    {"Garbage", [](const fs::path& lock) { writeFile(lock, std::string(300, '\x01')); }},
    {"FolderWithHugeOwner",
     [](const fs::path& lock) {
       fs::create_directory(lock);
       writeFile(lock / OWNER_FILE, std::string(1 << 20, 'x'));
     }},
    {"FolderWithFolderAsOwner",
     [](const fs::path& lock) {
       fs::create_directory(lock);
       fs::create_directory(lock / OWNER_FILE);
     }},
    {"EmptyFolderJustMade", [](const fs::path& lock) { fs::create_directory(lock); }},
#ifndef _WIN32
    {"DanglingLink", [](const fs::path& lock) { fs::create_symlink("nowhere", lock); }},
    {"Fifo", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }},
    {"LinkToADevice", [](const fs::path& lock) { fs::create_symlink("/dev/zero", lock); }},
    {"FolderWithFifoAsOwner",
     [](const fs::path& lock) {
       fs::create_directory(lock);
       ASSERT_EQ(::mkfifo((lock / OWNER_FILE).c_str(), 0644), 0);
     }},
#endif
};

class OddLockEntry : public LockTest, public ::testing::WithParamInterface<OddEntry> {};

TEST_P(OddLockEntry, IsBrokenAfterTheBreakTimeAndNeverBlocks) {
  GetParam().make(lockPath());
  Told told;
  Lock lock;
  ASSERT_TRUE(Lock::take(path(), told.options(1), &lock).ok());
  EXPECT_GT(told.elapsed(), 1000) << "broken before the break time";
  EXPECT_LT(told.elapsed(), 1100) << "waited on past the break time";
  EXPECT_EQ(told.count(Event::Broken), 1);
  EXPECT_TRUE(lock.isStillHeld());
  lock.release();
  EXPECT_TRUE(testing::entryNames(dir.path()).empty()) << "the odd entry or its lock stayed";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddLockEntry, ::testing::ValuesIn(ODD_ENTRIES),
                         [](const ::testing::TestParamInfo<OddEntry>& entry) { return std::string(entry.param.name); });

TEST_F(LockTest, WhatCannotBeRemovedSafelyFailsTheTakeNamingIt) {
  // A folder at the lock's name that holds more than an owner line is no lock
  // this program made: it is left alone, and the take fails.
  fs::create_directory(lockPath());
  writeFile(lockPath() / "notes.txt", "keep me");
  Told told;
  Lock lock;
  const platform::Status status = Lock::take(path(), told.options(1), &lock);
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(lock.held());
  EXPECT_NE(status.toString().find(".lock"), std::string::npos) << status.toString();
  EXPECT_EQ(told.count(Event::GaveUp), 1);
  EXPECT_EQ(testing::readFile(lockPath() / "notes.txt"), "keep me");
}

TEST_F(LockTest, AFolderThatCannotHoldALockFailsAtOnce) {
  Told told;
  Lock lock;
  EXPECT_EQ(Lock::take(dir.at("gone/.lock"), told.options(1), &lock).kind(), platform::ErrorKind::NotFound);
  writeFile(dir.path() / "file", "");
  EXPECT_FALSE(Lock::take(dir.at("file/.lock"), told.options(1), &lock).ok());
  EXPECT_TRUE(told.clock.waits().empty());
  EXPECT_EQ(told.count(Event::GaveUp), 2);
}

TEST_F(LockTest, LockFoldersSetAsideAreRemovedOnlyWhenTheirHolderIsGone) {
  const std::string host = platform::hostName();
  struct Entry {
    std::string name;
    bool aged;
    bool extra;  // holds a file beside the owner line
    bool removed;
  };
  std::vector<Entry> entries{
      {platform::temporaryFileName(LOCK_ASIDE_STEM, host, endedProcessId(), 0), false, false, true},
      {platform::temporaryFileName(LOCK_ASIDE_STEM, host, runningProcessId(), 1), false, false, false},
      {platform::temporaryFileName(LOCK_ASIDE_STEM, "elsewhere", 12, 2), false, false, false},
      {platform::temporaryFileName(LOCK_ASIDE_STEM, host, endedProcessId(), 3), false, true, false},
      {platform::temporaryFileName("lock-probe", host, endedProcessId(), 4), false, false, false},
  };
#ifndef _WIN32
  // A folder's time cannot be set there.
  entries.push_back({platform::temporaryFileName(LOCK_ASIDE_STEM, "elsewhere", 12, 5), true, false, true});
#endif
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    const fs::path folder = dir.path() / entry.name;
    fs::create_directory(folder);
    writeFile(folder / OWNER_FILE, "pc 12 0123456789abcdef\n");
    if (entry.extra) writeFile(folder / "notes.txt", "keep me");
    if (entry.aged) fs::last_write_time(folder, old);
    names.push_back(entry.name);
  }
  int expected = 0;
  for (const auto& entry : entries) expected += entry.removed ? 1 : 0;
  EXPECT_EQ(removeAbandonedLockFolders(disk, dir.path().string(), names), expected);
  for (const auto& entry : entries) EXPECT_EQ(fs::exists(dir.path() / entry.name), !entry.removed) << entry.name;
}

TEST(BreakTimeSetting, OnlyLowersTheBreakTime) {
  const struct {
    std::int64_t set;
    std::int64_t seconds;
  } cases[] = {{3, 3}, {0, 3}, {BREAK_AFTER_SECONDS + 1, 3}, {-1, 3}, {BREAK_AFTER_SECONDS, BREAK_AFTER_SECONDS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    setBreakAfterSeconds(c.set);
    EXPECT_EQ(breakAfterSecondsSetting(), c.seconds);
    EXPECT_EQ(Options{disk}.breakAfterSeconds, c.seconds);
  }
}

// A lock in a folder in memory, reached through a file system that fails the
// calls each test chooses.
class FaultyLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(memory.createDirectory("d").ok()); }

  bool exists(const std::string& path) {
    platform::EntryInfo info;
    return memory.inspectEntry(path, &info).ok() && info.type != platform::EntryType::Missing;
  }

  platform::MemoryFileSystem memory;
  platform::FaultInjectingFileSystem faulty{memory};
  const std::string lockPath = "d/.lock";
};

TEST_F(FaultyLockTest, ATakeBearsTransientFailuresAndGivesUpOnOthersLeavingNothing) {
  using platform::ErrorKind;
  using platform::FileFault;
  using platform::FileOperation;
  const struct {
    const char* name;
    FileFault fault;
    ErrorKind expected;
  } cases[] = {
      {"FolderBusyTwice", FileFault::failing(FileOperation::CreateDirectory, ErrorKind::Busy).times(2),
       ErrorKind::None},
      {"OwnerLineIoErrorOnce", FileFault::failing(FileOperation::WriteNewFile, ErrorKind::Other, 5).forPath("owner"),
       ErrorKind::None},
      {"OwnerLineNoSpace", FileFault::failing(FileOperation::WriteNewFile, ErrorKind::NoSpace).forPath("owner"),
       ErrorKind::NoSpace},
      {"FolderReadOnly", FileFault::failing(FileOperation::CreateDirectory, ErrorKind::ReadOnly).everyTime(),
       ErrorKind::ReadOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    faulty.clearFaults();
    faulty.inject(c.fault);
    Told told;
    Lock lock;
    const platform::Status taken = Lock::take(lockPath, told.options(1, faulty), &lock);
    EXPECT_EQ(taken.kind(), c.expected);
    EXPECT_EQ(lock.held(), taken.ok());
    EXPECT_EQ(told.count(Event::GaveUp), taken.ok() ? 0 : 1);
    EXPECT_EQ(exists(lockPath), taken.ok());
    lock.release();
    EXPECT_FALSE(exists(lockPath));
  }
}

TEST_F(FaultyLockTest, AnUnreachableLockFailsTheTakeWithItsReason) {
  ASSERT_TRUE(memory.createDirectory(lockPath).ok());
  faulty.inject(
      platform::FileFault::failing(platform::FileOperation::InspectEntry, platform::ErrorKind::PermissionDenied)
          .forPath(".lock")
          .everyTime());
  Lock lock;
  EXPECT_EQ(Lock::take(lockPath, Options{faulty}, &lock).kind(), platform::ErrorKind::PermissionDenied);
  EXPECT_FALSE(lock.held());
}

TEST_F(FaultyLockTest, IsStillHeldBearsABusyOwnerFileButNotALackOfRights) {
  Lock lock;
  ASSERT_TRUE(Lock::take(lockPath, Options{faulty}, &lock).ok());
  faulty.inject(
      platform::FileFault::failing(platform::FileOperation::ReadSmallFile, platform::ErrorKind::Busy).times(2));
  EXPECT_TRUE(lock.isStillHeld());
  faulty.inject(
      platform::FileFault::failing(platform::FileOperation::ReadSmallFile, platform::ErrorKind::PermissionDenied));
  EXPECT_FALSE(lock.isStillHeld());
}

TEST_F(FaultyLockTest, AReleaseRemovesTheLockThroughBusyRemovalsAndInPlaceWhenItCannotMoveIt) {
  Lock lock;
  ASSERT_TRUE(Lock::take(lockPath, Options{faulty}, &lock).ok());
  faulty.inject(platform::FileFault::failing(platform::FileOperation::RenameEntry, platform::ErrorKind::Busy));
  faulty.inject(
      platform::FileFault::failing(platform::FileOperation::RemoveDirectory, platform::ErrorKind::Busy).times(3));
  lock.release();
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(exists(lockPath));
  EXPECT_EQ(faulty.calls(platform::FileOperation::RemoveDirectory), 4);
  std::vector<std::string> names;
  ASSERT_TRUE(memory.getFilesInDirectory("d", &names).ok());
  EXPECT_TRUE(names.empty());
}

TEST_F(FaultyLockTest, AReleaseThatCannotConfirmItsLineAsideMovesTheLockBack) {
  Lock lock;
  ASSERT_TRUE(Lock::take(lockPath, Options{faulty}, &lock).ok());
  // The check before the release reads the line at its name; the read aside fails.
  faulty.inject(
      platform::FileFault::failing(platform::FileOperation::ReadSmallFile, platform::ErrorKind::PermissionDenied)
          .forPath(std::string(LOCK_ASIDE_STEM)));
  lock.release();
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(exists(lockPath + "/" + OWNER_FILE));
}

TEST_F(FaultyLockTest, ALockTakenByAnotherWhileItWasBeingBrokenGoesBackAndGetsABreakTimeOfItsOwn) {
  const std::string abandoned =
      platform::hostName() + " " + std::to_string(testing::endedProcessId()) + " 0123456789abcdef\n";
  const std::string newHolder = "another-pc 4242 fedcba9876543210\n";
  ASSERT_TRUE(memory.createDirectory(lockPath).ok());
  ASSERT_TRUE(memory
                  .writeNewFile(lockPath + "/" + OWNER_FILE, abandoned, platform::FileAccess::Default,
                                platform::Durability::Volatile)
                  .ok());
  // Between this breaker's judging and its move aside, another breaker came
  // first and a new holder wrote its line.
  faulty.inject(
      platform::FileFault::interruptedBy(platform::FileOperation::RenameEntry, [this, &newHolder] {
        ASSERT_TRUE(
            memory.overwriteFileInPlace(lockPath + "/" + OWNER_FILE, newHolder, platform::Durability::Volatile).ok());
      }).forPath(std::string(LOCK_ASIDE_STEM)));
  Told told;
  std::string seenAtFirstWait;
  told.clock.at(told.start + 1,
                [&] { (void)memory.readRegularFile(lockPath + "/" + OWNER_FILE, SIZE_MAX, &seenAtFirstWait); });
  Lock lock;
  ASSERT_TRUE(Lock::take(lockPath, told.options(1, faulty), &lock).ok());
  // What was moved aside went back to its name: the new holder's lock stood
  // there, and was broken only after a break time of its own.
  EXPECT_EQ(seenAtFirstWait, newHolder);
  EXPECT_GT(told.elapsed(), 1000);
  EXPECT_TRUE(lock.isStillHeld());
}

TEST_F(FaultyLockTest, ABrokenLockThatCannotBeRemovedGoesBackToItsName) {
  const std::string abandoned =
      platform::hostName() + " " + std::to_string(testing::endedProcessId()) + " 0123456789abcdef\n";
  ASSERT_TRUE(memory.createDirectory(lockPath).ok());
  ASSERT_TRUE(memory
                  .writeNewFile(lockPath + "/" + OWNER_FILE, abandoned, platform::FileAccess::Default,
                                platform::Durability::Volatile)
                  .ok());
  for (const platform::FileOperation removal :
       {platform::FileOperation::RemoveFile, platform::FileOperation::RemoveDirectory}) {
    faulty.inject(platform::FileFault::failing(removal, platform::ErrorKind::PermissionDenied)
                      .forPath(std::string(LOCK_ASIDE_STEM))
                      .everyTime());
  }
  Told told;
  Lock lock;
  EXPECT_EQ(Lock::take(lockPath, told.options(1, faulty), &lock).kind(), platform::ErrorKind::PermissionDenied);
  EXPECT_EQ(told.count(Event::Broken), 0);
  std::string content;
  ASSERT_TRUE(memory.readRegularFile(lockPath + "/" + OWNER_FILE, SIZE_MAX, &content).ok());
  EXPECT_EQ(content, abandoned);

  // A removal that fails with an I/O error, which may pass, is borne for a
  // while, however well the looks between the tries go, and then fails the
  // take: it never waits for ever.
  faulty.clearFaults();
  for (const platform::FileOperation removal :
       {platform::FileOperation::RemoveFile, platform::FileOperation::RemoveDirectory}) {
    faulty.inject(platform::FileFault::failing(removal, platform::ErrorKind::Other, EIO)
                      .forPath(std::string(LOCK_ASIDE_STEM))
                      .everyTime());
  }
  Told again;
  EXPECT_EQ(Lock::take(lockPath, again.options(1, faulty), &lock).kind(), platform::ErrorKind::Other);
  EXPECT_GE(again.elapsed(), platform::TRANSIENT_PATIENCE_MILLISECONDS);
  EXPECT_LT(again.elapsed(), 1000 + platform::TRANSIENT_PATIENCE_MILLISECONDS + 1000);
  ASSERT_TRUE(memory.readRegularFile(lockPath + "/" + OWNER_FILE, SIZE_MAX, &content).ok());
  EXPECT_EQ(content, abandoned);
}

}  // namespace
}  // namespace qinghe::locking
