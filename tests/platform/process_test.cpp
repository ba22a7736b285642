/*
 * Checks process ids, host names, the clock and random hooks, tokens and, outside Windows, the
 * clean-up on an ending signal. The two hooks hold for the whole process, so a test that sets one
 * gives back the OS's own with nullptr before it ends; otherwise later tests would get fixed
 * answers. The signal test forks, because the signal ends the process that raises it.
 */
#include "platform/process.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qinghe::platform {
namespace {

TEST(Process, ThisProcessRunsAndTheHostNameFitsAFileName) {
  EXPECT_TRUE(processIsRunning(currentProcessId()));
  EXPECT_FALSE(processIsRunning(0));
  const std::string host = hostName();
  ASSERT_FALSE(host.empty());
  // A dot must not appear: temporary file names separate their fields by dots, and a host with one
  // could not be read back.
  EXPECT_EQ(host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-%"),
            std::string::npos);
  unsigned char bytes[32] = {};
  ASSERT_TRUE(fillRandomBytes(bytes, sizeof bytes));
  // All 32 bytes being zero by chance is out of the question, so equality would mean that the
  // buffer was left untouched.
  EXPECT_NE(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), std::string(sizeof bytes, '\0'));
}

// The hooks that the programs' test builds set: a source set answers every
// call until nullptr gives back the OS's own.
TEST(Process, TheClockAndTheRandomSourceAnswerTheHooksUntilTheyAreUnset) {
  setCalendarClock([] { return std::int64_t{1709802302}; });
  setRandomSource([](void* bytes, std::size_t size) {
    std::memset(bytes, 7, size);
    return true;
  });
  unsigned char bytes[16] = {};
  // The hooked results are taken first and checked only once both hooks are unset, so no check
  // that fails can leave a hook in place.
  const bool filled = fillRandomBytes(bytes, sizeof bytes);
  const std::int64_t fixed = currentTimeSeconds();
  setCalendarClock(nullptr);
  setRandomSource(nullptr);
  EXPECT_TRUE(filled);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), std::string(sizeof bytes, '\7'));
  EXPECT_EQ(fixed, 1709802302);
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t now = currentTimeSeconds();
  // The fixed time lies far in the past, so a hook still set would fail here.
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 60);
  ASSERT_TRUE(fillRandomBytes(bytes, sizeof bytes));
  EXPECT_NE(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), std::string(sizeof bytes, '\7'));
}

TEST(Process, TokensDifferEvenWhenTheRandomSourceRepeatsItself) {
  setRandomSource([](void* bytes, std::size_t size) {
    std::memset(bytes, 0, size);
    return true;
  });
  const std::string first = randomToken();
  const std::string second = randomToken();
  setRandomSource(nullptr);
  // Both tokens saw the same zero bytes, so the difference has to come from something besides the
  // random source.
  EXPECT_NE(first, second);
  for (const std::string& token : {first, second}) {
    EXPECT_EQ(token.size(), 16u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  }
}

TEST(Process, HostNamesAreEncodedWithoutLosingAByte) {
  // The name ends at its first dot, and letters, digits and '-' stay. The other bytes here become
  // '%' and two upper-case hex digits: 甲 is E7 94 B2 in UTF-8. '%' itself turns into %25, so a
  // literal one can't be taken for an encoded byte.
  const struct {
    const char* name;
    const char* encoded;
  } cases[] = {
      {"pc-7", "pc-7"},
      {"pc7.school.example", "pc7"},
      {"甲乙", "%E7%94%B2%E4%B9%99"},
      {"丙丁", "%E4%B8%99%E4%B8%81"},
      {"a b%c_d", "a%20b%25c%5Fd"},
      {"", "host"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeHostName(c.name), c.encoded) << c.name;
}

}  // namespace
#ifndef _WIN32
// A session told to stop while it holds a lock removes the lock folder with
// the files it staged there, and only when the owner file is still its own.
TEST(Process, AnEndingSignalRemovesTheLockFolderWithItsStagedFilesWhenItIsStillOurs) {
  for (const bool ours : {true, false}) {
    SCOPED_TRACE(ours ? "ours" : "another's");
    testing::TempDir dir;
    const std::string folder = (dir.path() / ".lock").string();
    const std::string owner = folder + "/owner";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    testing::writeFile(owner, ours ? "host 1 abc\n" : "host 2 def\n");
    // A folder with a file in it can't be removed by rmdir, so this file has to go before the
    // folder can.
    testing::writeFile(folder + "/.paper.host.1.0.tmp", "1. 1 + 1");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const RemovalOnSignal removal(owner, "host 1 abc\n", folder);
      ::raise(SIGTERM);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must still die of SIGTERM. Had the signal been swallowed, it would reach _exit(0)
    // and count as a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info) == 0, !ours);
  }
}
#endif

}  // namespace qinghe::platform
