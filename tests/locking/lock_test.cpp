/*
 * Exercises a lock that is a folder with an owner line in it: taking, waiting, breaking a holder
 * that is gone or stuck, and releasing. The first tests work in real temporary folders; later ones
 * use a file system in memory, mostly behind a wrapper that fails or interrupts chosen calls. Most
 * takes run on a fake clock, so long waits cost no real time and can be measured closely, and
 * actions scheduled on that clock play the other holders. The tests with real threads use the OS's
 * clock.
 */
#include "locking/lock.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <cstdint>

#include <cerrno>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "locking/take_rule.h"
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
  // Initialised from `clock`, so it must stay declared after it.
  const std::int64_t start = clock.milliseconds();
  std::vector<Event> events;
  std::vector<std::int64_t> times;
  // The options point back into this object, through the observer and the clock, so it must
  // outlive every take() made with them and must not be copied or moved meanwhile.
  Options options(std::int64_t breakAfterSeconds, platform::FileSystem& on = disk) {
    Options options{on};
    options.breakAfterSeconds = breakAfterSeconds;
    options.observer = [this](Event event, const std::string&) {
      // Both lists grow together: times[i] belongs to events[i].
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
    // Set before the real wait begins, so that the thread watching the flag can release the lock
    // while this one waits.
    waited = true;
    platform::osClock().waitForChange(watch, milliseconds);
  }
  // Atomic because the waiting thread sets it and the test thread polls it.
  std::atomic<bool> waited{false};
};

// The lock is the only thing the tests put in the temporary folder, so listing that folder shows
// anything a take or release left behind.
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
      // Read after the take: had the second taker got in while the first still held the lock, the
      // flag would be false.
      secondHeldAfterRelease = taken && firstReleased.load();
    });
    // Released once the second taker waits for it.
    while (!secondsClock.waited) std::this_thread::yield();
    // Set before the scope ends and releases the lock. The other way round, the second taker could
    // hold the lock before the flag was set and fail the test wrongly.
    firstReleased = true;
  }
  // Joined outside the scope: inside it, the second taker would still be waiting for the first to
  // let go.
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
        // fetch_add() returns the count before it, so anything but 0 means that another taker is
        // inside. Six threads take the lock 40 times each, 240 holdings in all.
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
  // An owner line is a host name, a process id and a token. With this host and an ended process
  // the holder can be judged at once, although the full break time is given.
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
      // No line end and no token: such a piece says nothing reliable about its holder, so only its
      // age can decide.
      writeFile(lockPath() / OWNER_FILE, "pc 12");
      // Set after the write, which would otherwise stamp the file with the present time.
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

// This holder lives, in this very process, but changes nothing on disk. To a waiter that looks the
// same as a holder that is stuck, so it is broken too, and isStillHeld() is how it learns of that.
TEST_F(LockTest, AHolderThatStaysUnchangedForTheBreakTimeIsBrokenAndFindsOut) {
  Lock stopped;
  ASSERT_TRUE(Lock::take(path(), Options{disk}, &stopped).ok());
  Told told;
  Lock next;
  // A short break time: each wait of the fake clock is still a look at the disk.
  constexpr std::int64_t BREAK_SECONDS = 5;
  ASSERT_TRUE(Lock::take(path(), told.options(BREAK_SECONDS), &next).ok());
  // The margin of 100 ms on the fake clock is for the interval between two looks: the take should
  // end within 5000 to 5100 ms.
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
  // There is no second thread: the fake clock runs this while take() waits on it. The release
  // comes 700 ms after the notice is due, which leaves time to see a late or repeated notice.
  told.clock.at(told.start + RELEASED_AT, [&] { holder.release(); });
  Lock lock;
  ASSERT_TRUE(Lock::take(path(), told.options(BREAK_AFTER_SECONDS), &lock).ok());
  EXPECT_EQ(told.events, std::vector<Event>{Event::Waiting});
  ASSERT_EQ(told.times.size(), 1u);
  EXPECT_GE(told.times[0], WAIT_NOTICE_MILLISECONDS) << "told too early";
  EXPECT_LT(told.times[0], WAIT_NOTICE_MILLISECONDS + 30) << "told late";
  EXPECT_LT(told.elapsed(), RELEASED_AT + 100) << "the release was seen late";
}

TEST_F(LockTest, AnEntryThatKeepsChangingWithoutChangingHandsFailsBusyAtTheLimit) {
  // Rewritten every second: no state lasts the break time, and no holder is
  // ever served; the take ends after the break time and the grace.
  constexpr std::int64_t BREAK_SECONDS = 3;
  Told told;
  // Sixteen rewrites, at 0 to 15 seconds, each one byte longer than the last, so that every look
  // finds a new state even where file times are coarse.
  for (int second = 0; second < 2 * BREAK_SECONDS + 10; ++second) {
    told.clock.at(told.start + second * 1000,
                  [this, second] { writeFile(lockPath(), std::string(static_cast<std::size_t>(second) + 1, 'x')); });
  }
  writeFile(lockPath(), "");
  Lock lock;
  const platform::Status status = Lock::take(path(), told.options(BREAK_SECONDS), &lock);
  EXPECT_EQ(status.kind(), platform::ErrorKind::Busy);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(told.count(Event::Broken), 0);
  EXPECT_EQ(told.count(Event::GaveUp), 1);
  // Exact, not a range: the limit is counted from the start of the take, and the rewrites do not
  // push it back.
  EXPECT_EQ(told.elapsed(), BREAK_SECONDS * 1000 + GRACE_MILLISECONDS);
}

// Whatever stands at the lock's name that no live holder made is held by
// someone unknown: it is broken after the break time, never taken for no
// lock, and nothing blocks on it.
struct OddEntry {
  const char* name;
  // A plain function pointer, so the lambdas in the table can capture nothing and get the lock's
  // path as an argument.
  void (*make)(const fs::path& lock);
};

// The entries are chosen to trap a careless reader: opening a fifo to read waits for a writer,
// /dev/zero never ends, and a dangling link looks missing when it is followed. The type has to be
// known before anything is opened. The empty folder is fresh, so its age does not give it away and
// it lasts the whole break time.
const OddEntry ODD_ENTRIES[] = {
    {"FileHoldingAnOwnerLine", [](const fs::path& lock) { writeFile(lock, "elsewhere 12 1 t\n"); }},
    {"Garbage", [](const fs::path& lock) { writeFile(lock, std::string(300, '\x01')); }},
    {"FolderWithHugeOwner",
     [](const fs::path& lock) {
       fs::create_directory(lock);
       // One megabyte, far longer than an owner line can be.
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
  // A break time of one second; the bounds below are in milliseconds of the fake clock.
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

TEST_F(LockTest, WhatCannotBeRemovedSafelyFailsTheTakeAtTheBreakNamingIt) {
  // A folder at the lock's name that holds more than an owner line is no lock
  // this program made: it is left alone, and the take fails.
  const struct {
    const char* name;
    const char* kept;  // in the lock folder
  } cases[] = {
      {"AFileBesideTheOwner", "notes.txt"},
      {"AnOwnerFolderThatHoldsAFile", "owner/notes.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes the lock folder itself, or for the second case a folder named owner inside it.
    fs::create_directories((lockPath() / c.kept).parent_path());
    writeFile(lockPath() / c.kept, "keep me");
    Told told;
    Lock lock;
    const platform::Status status = Lock::take(path(), told.options(1), &lock);
    EXPECT_EQ(status.kind(), platform::ErrorKind::AlreadyExists);
    EXPECT_FALSE(lock.held());
    // The message has to name the very entry that stood in the way, so that a user can look at it
    // and remove it by hand.
    EXPECT_NE(status.toString().find(std::string(".lock/") + c.kept), std::string::npos) << status.toString();
    EXPECT_EQ(told.count(Event::GaveUp), 1);
    EXPECT_LT(told.elapsed(), 1100) << "tried on past the break";
    EXPECT_EQ(testing::readFile(lockPath() / c.kept), "keep me");
    // Just the lock's own name remains: even a failed break must not leave the folder under a
    // temporary name.
    EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{".lock"}) << "something was set aside";
    fs::remove_all(lockPath());
  }
}

// Waiting cannot mend a missing parent folder, or a parent that is a file, so neither take sleeps
// even once. Both share one record, which therefore counts two failures.
TEST_F(LockTest, AFolderThatCannotHoldALockFailsAtOnce) {
  Told told;
  Lock lock;
  EXPECT_EQ(Lock::take(dir.at("gone/.lock"), told.options(1), &lock).kind(), platform::ErrorKind::NotFound);
  writeFile(dir.path() / "file", "");
  EXPECT_FALSE(Lock::take(dir.at("file/.lock"), told.options(1), &lock).ok());
  EXPECT_TRUE(told.clock.waits().empty());
  EXPECT_EQ(told.count(Event::GaveUp), 2);
}

// Whether a folder goes depends on its name, which carries stem, host and process id. One of an
// ended process here goes; one of a running process stays; one of another computer cannot be
// judged and goes only when it is old. A further file inside or another stem keeps a folder in any
// case.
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
    // The same line in every folder, so the different outcomes cannot come from it.
    writeFile(folder / OWNER_FILE, "pc 12 0123456789abcdef\n");
    if (entry.extra) writeFile(folder / "notes.txt", "keep me");
    // Set last, because making files in a folder renews its time.
    if (entry.aged) fs::last_write_time(folder, old);
    names.push_back(entry.name);
  }
  // Derived from the table, since the aged entry is missing on Windows: 2 elsewhere, 1 there.
  int expected = 0;
  for (const auto& entry : entries) expected += entry.removed ? 1 : 0;
  EXPECT_EQ(removeAbandonedLockFolders(disk, dir.path().string(), names), expected);
  for (const auto& entry : entries) EXPECT_EQ(fs::exists(dir.path() / entry.name), !entry.removed) << entry.name;
}

// The cases build on each other: 3 is accepted, then 0, one past the maximum and -1 are refused
// and leave the 3 standing.
TEST(BreakTimeSetting, OnlyLowersTheBreakTime) {
  const struct {
    std::int64_t set;
    std::int64_t seconds;
  } cases[] = {{3, 3}, {0, 3}, {BREAK_AFTER_SECONDS + 1, 3}, {-1, 3}, {BREAK_AFTER_SECONDS, BREAK_AFTER_SECONDS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    // The setting is shared by the whole process. The last case puts the maximum back, so keep it
    // last, or later tests would run with a break time of 3 seconds.
    setBreakAfterSeconds(c.set);
    EXPECT_EQ(breakAfterSecondsSetting(), c.seconds);
    // New options take up the setting when they are made.
    EXPECT_EQ(Options{disk}.breakAfterSeconds, c.seconds);
  }
}

// A lock in a folder in memory, reached through a file system that fails the
// calls each test chooses.
class FaultyLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(memory.createDirectory("d").ok()); }

  bool exists(const std::string& path) {
    // A missing entry may be reported as a success with the type Missing, so both the status and
    // the type are checked.
    platform::EntryInfo info;
    return memory.inspectEntry(path, &info).ok() && info.type != platform::EntryType::Missing;
  }

  platform::MemoryFileSystem memory;
  // Declared after the file system it wraps. The tests look at `memory` directly, so their own
  // checks neither meet the faults nor add to the counted calls.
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
    // A fault that was not used up would otherwise strike in the next case.
    faulty.clearFaults();
    faulty.inject(c.fault);
    Told told;
    Lock lock;
    const platform::Status taken = Lock::take(lockPath, told.options(1, faulty), &lock);
    EXPECT_EQ(taken.kind(), c.expected);
    EXPECT_EQ(lock.held(), taken.ok());
    EXPECT_EQ(told.count(Event::GaveUp), taken.ok() ? 0 : 1);
    // In the case without space the folder is already made when its line fails. Left behind, it
    // would look like a holding to everyone else, so the take has to remove it again.
    EXPECT_EQ(exists(lockPath), taken.ok());
    // Called even after a failed take, where it has nothing to do.
    lock.release();
    EXPECT_FALSE(exists(lockPath));
  }
}

TEST_F(FaultyLockTest, AnUnreachableLockFailsTheTakeWithItsReason) {
  ASSERT_TRUE(memory.createDirectory(lockPath).ok());
  // The lock cannot even be looked at. Taking that for a held lock would mean waiting, here on the
  // OS's clock, for something that no wait will change.
  faulty.inject(
      platform::FileFault::failing(platform::FileOperation::InspectEntry, platform::ErrorKind::PermissionDenied)
          .forPath(".lock")
          .everyTime());
  Lock lock;
  EXPECT_EQ(Lock::take(lockPath, Options{faulty}, &lock).kind(), platform::ErrorKind::PermissionDenied);
  EXPECT_FALSE(lock.held());
}

// A busy file is likely to be readable a moment later, so it is read again: two failures, then the
// true answer. Without the right to read it the holding cannot be confirmed, and the answer is no.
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
  // Three removals fail as busy and the fourth succeeds, so the release neither gives up early nor
  // tries again after success.
  EXPECT_EQ(faulty.calls(platform::FileOperation::RemoveDirectory), 4);
  std::vector<std::string> names;
  ASSERT_TRUE(memory.getFilesInDirectory("d", &names).ok());
  EXPECT_TRUE(names.empty());
}

// A release moves the lock aside first and reads its line again there. When that read fails, the
// folder might be another holder's by now, so it goes back to its name instead of being removed,
// and this object gives up its claim.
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
  // One millisecond in, the first moment of waiting: whatever stands at the lock's name now was
  // put back there.
  told.clock.at(told.start + 1,
                [&] { (void)memory.readRegularFile(lockPath + "/" + OWNER_FILE, SIZE_MAX, &seenAtFirstWait); });
  Lock lock;
  ASSERT_TRUE(Lock::take(lockPath, told.options(1, faulty), &lock).ok());
  // What was moved aside went back to its name: the new holder's lock stood
  // there, and was broken only after a break time of its own.
  EXPECT_EQ(seenAtFirstWait, newHolder);
  // The new holder is on another computer and cannot be judged gone, so it gets the full second.
  // Breaking it at once, on the verdict about the old line, would take a lock away from a live
  // holder.
  EXPECT_GT(told.elapsed(), 1000);
  EXPECT_TRUE(lock.isStillHeld());
}

// A broken lock folder, which holds nothing but its owner line, that cannot
// be removed (its stopped holder holds a file in it open on a network folder,
// a folder of another user) stays aside under its temporary name for a later
// start: the lock's name is free, and the taker takes it at once.
TEST_F(FaultyLockTest, ABrokenLockThatCannotBeRemovedStaysAsideAndTheLockIsTaken) {
  const std::string abandoned =
      platform::hostName() + " " + std::to_string(testing::endedProcessId()) + " 0123456789abcdef\n";
  for (const platform::ErrorKind kind : {platform::ErrorKind::PermissionDenied, platform::ErrorKind::Other}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Each kind starts afresh; otherwise the folder left aside by the first would be counted in
    // the second.
    memory.clear();
    ASSERT_TRUE(memory.createDirectory(platform::folderOf(lockPath)).ok());
    ASSERT_TRUE(memory.createDirectory(lockPath).ok());
    ASSERT_TRUE(memory
                    .writeNewFile(lockPath + "/" + OWNER_FILE, abandoned, platform::FileAccess::Default,
                                  platform::Durability::Volatile)
                    .ok());
    faulty.clearFaults();
    for (const platform::FileOperation removal :
         {platform::FileOperation::RemoveFile, platform::FileOperation::RemoveDirectory}) {
      // Limited to paths with the aside stem, so the fault hits what was moved away and not the
      // lock's own name.
      faulty.inject(platform::FileFault::failing(removal, kind).forPath(std::string(LOCK_ASIDE_STEM)).everyTime());
    }
    Told told;
    Lock lock;
    ASSERT_TRUE(Lock::take(lockPath, told.options(1, faulty), &lock).ok());
    EXPECT_EQ(told.count(Event::Broken), 1);
    // Less than the break time of one second: the failed removal must not turn into a wait.
    EXPECT_LT(told.elapsed(), 1000);
    EXPECT_TRUE(lock.isStillHeld());
    std::vector<std::string> names;
    ASSERT_TRUE(memory.getFilesInDirectory(platform::folderOf(lockPath), &names).ok());
    int aside = 0;
    for (const std::string& name : names) {
      std::string content;
      // Counts folders set aside whose owner line is still whole. The line must survive the failed
      // removal, as it tells whose folder it was.
      if (name.find(LOCK_ASIDE_STEM) != std::string::npos &&
          memory.readRegularFile(platform::folderOf(lockPath) + "/" + name + "/" + OWNER_FILE, SIZE_MAX, &content)
              .ok() &&
          content == abandoned) {
        ++aside;
      }
    }
    EXPECT_EQ(aside, 1);
    lock.release();
  }
}

TEST_F(FaultyLockTest, ABreakerThatFindsTheLockReleasedOnTheWayTakesItAtOnce) {
  const std::string abandoned =
      platform::hostName() + " " + std::to_string(testing::endedProcessId()) + " 0123456789abcdef\n";
  const auto leaveAbandonedLock = [&](platform::MemoryFileSystem& in) {
    ASSERT_TRUE(in.createDirectory(lockPath).ok());
    ASSERT_TRUE(in.writeNewFile(lockPath + "/" + OWNER_FILE, abandoned, platform::FileAccess::Default,
                                platform::Durability::Volatile)
                    .ok());
  };
  // The calls of a take that breaks it undisturbed.
  leaveAbandonedLock(memory);
  {
    Lock lock;
    ASSERT_TRUE(Lock::take(lockPath, Options{faulty}, &lock).ok());
  }
  // The count covers the release at the end of the scope as well as the take, so the last rounds
  // below interrupt after the lock is already taken.
  const int calls = faulty.totalCalls();
  // Before each of them in turn, the lock's name is freed (its holder, or
  // another breaker, removed it); whatever was set aside stays that one's.
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE(k);
    // A file system of its own for each round, so that call k is the same step as in the counted
    // run.
    platform::MemoryFileSystem own;
    ASSERT_TRUE(own.createDirectory("d").ok());
    leaveAbandonedLock(own);
    platform::FaultInjectingFileSystem paused{own};
    paused.pauseBeforeCall(k, [&] {
      std::string line;
      // Frees the name only while the abandoned line stands there. Once it is moved aside, or the
      // taker's own line is in place, the interruption does nothing; removing the taker's lock
      // would spoil the round.
      if (!own.readRegularFile(lockPath + "/" + OWNER_FILE, SIZE_MAX, &line).ok() || line != abandoned) return;
      ASSERT_TRUE(own.removeFile(lockPath + "/" + OWNER_FILE).ok());
      ASSERT_TRUE(own.removeDirectory(lockPath).ok());
    });
    Told told;
    Lock lock;
    ASSERT_TRUE(Lock::take(lockPath, told.options(BREAK_AFTER_SECONDS, paused), &lock).ok());
    EXPECT_TRUE(lock.isStillHeld());
    EXPECT_LT(told.elapsed(), 100) << "waited as if the lock were held";
    // None when the name was freed before the break, one when the breaker came first.
    EXPECT_LE(told.count(Event::Broken), 1);
  }
}

TEST_F(FaultyLockTest, AWaiterThatOthersKeepBeatingWaitsOnTillItGetsTheLock) {
  // Others take the lock in turn, each for a second, and each hands it to the
  // next before this waiter looks again: for far longer than the break time
  // and the grace, the waiter never wins a race, and still never gives up.
  constexpr std::int64_t BREAK_SECONDS = 2;
  // Five times the break time plus grace, the limit at which a take gives up when no holder is
  // ever served.
  constexpr int HANDOVERS = 5 * (BREAK_SECONDS + GRACE_MILLISECONDS / 1000);
  FakeClock othersClock;
  Options others{memory};
  // A clock of their own, so that the others' takes do not move the waiter's time.
  others.clock = &othersClock;
  // Released locks stay in the list; its last entry is the present holder.
  std::vector<std::unique_ptr<Lock>> holders;
  holders.push_back(std::make_unique<Lock>());
  ASSERT_TRUE(Lock::take(lockPath, others, holders.back().get()).ok());
  Told told;
  for (int second = 1; second <= HANDOVERS; ++second) {
    told.clock.at(told.start + second * 1000, [&] {
      // Release and next take happen in one action of the clock, so the waiter never gets to see
      // the name free, only a new owner line. Each new line starts the break time again and shows
      // that holders are being served.
      holders.back()->release();
      holders.push_back(std::make_unique<Lock>());
      ASSERT_TRUE(Lock::take(lockPath, others, holders.back().get()).ok());
    });
  }
  // The last of them is stopped for good while it holds the lock.
  Lock lock;
  ASSERT_TRUE(Lock::take(lockPath, told.options(BREAK_SECONDS, memory), &lock).ok());
  EXPECT_EQ(told.count(Event::GaveUp), 0);
  EXPECT_EQ(told.count(Event::Broken), 1);
  // The last handover is at HANDOVERS seconds. Only from then on does the line stay the same, so
  // the break is due one break time later and must not come sooner.
  EXPECT_GT(told.elapsed(), HANDOVERS * 1000 + BREAK_SECONDS * 1000) << "a live holding was broken";
  EXPECT_LT(told.elapsed(), HANDOVERS * 1000 + BREAK_SECONDS * 1000 + 100);
  EXPECT_TRUE(lock.isStillHeld());
  EXPECT_FALSE(holders.back()->isStillHeld());
}

}  // namespace
}  // namespace qinghe::locking
