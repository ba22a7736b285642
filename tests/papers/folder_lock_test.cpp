/*
 * Checks a FolderLock through the file it keeps in a real temporary folder: one holder at a time,
 * left-over locks broken, and no waiting where no lock can be made. The fixture owns the folder,
 * and the tests look at lockFile() around a lock's scope, because destroying the lock is what
 * removes the file.
 */
#include "papers/folder_lock.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/ended_process.h"
#include "support/temp_dir.h"

namespace qinghe {
namespace {

namespace fs = std::filesystem;
using testing::endedProcessId;
using testing::TempDir;
using testing::writeFile;

class FolderLockTest : public ::testing::Test {
 protected:
  fs::path lockFile() const { return dir.path() / FOLDER_LOCK_FILE; }
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string folder = dir.path().string();
};

TEST_F(FolderLockTest, HoldsTheFolderUntilReleasedAndLeavesNothing) {
  std::atomic<bool> firstReleased{false};
  std::atomic<bool> secondHeld{false};
  std::thread second;
  {
    const FolderLock first(folder);
    ASSERT_TRUE(first.held());
    EXPECT_TRUE(fs::exists(lockFile()));
    second = std::thread([&] {
      const FolderLock lock(folder);
      // Taken only once the first holder let go.
      secondHeld = lock.held() && firstReleased.load();
    });
    // Set while first is still in scope, so the flag is already true when its destructor lets the
    // second thread in. Set after the block, the second thread could hold the lock and still read
    // false.
    firstReleased = true;
  }
  // Joined only outside the block: inside it, this thread would wait for a thread that waits for
  // first.
  second.join();
  EXPECT_TRUE(secondHeld);
  EXPECT_FALSE(fs::exists(lockFile())) << "no lock file remains between sessions";
}

TEST_F(FolderLockTest, ALockWhoseHolderIsGoneIsBroken) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const std::vector<std::pair<std::string, bool>> leftovers{
      {platform::hostName() + " " + std::to_string(endedProcessId()) + " 1 t\n", false},  // this host, process gone
      {"elsewhere 12 1 t\n", true},                                                     // another host, long ago
      {"", true},                                                                       // never finished, long ago
  };
  for (const auto& [content, aged] : leftovers) {
    SCOPED_TRACE(content);
    writeFile(lockFile(), content);
    // The first entry keeps its fresh time, so it has to be broken for its ended process alone,
    // not for its age.
    if (aged) fs::last_write_time(lockFile(), old);
    {
      const FolderLock lock(folder);
      EXPECT_TRUE(lock.held());
    }
    EXPECT_FALSE(fs::exists(lockFile()));
    EXPECT_FALSE(fs::exists(dir.path() / ".lock-break"));
  }
}

TEST_F(FolderLockTest, AFolderThatCannotHoldALockIsNotWaitedFor) {
  const FolderLock missing(dir.at("gone"));
  EXPECT_FALSE(missing.held());
  EXPECT_EQ(missing.status().kind(), platform::ErrorKind::NotFound);

  fs::create_directory(lockFile());
  const FolderLock blocked(folder);
  EXPECT_FALSE(blocked.held());
  EXPECT_TRUE(fs::is_directory(lockFile())) << "what stands at the lock's name is left alone";
}

}  // namespace
}  // namespace qinghe
