/*
 * Checks how failed logins slow later attempts at the same name, through records in a folder that
 * programs share. The waiting rule and the record names are tested as plain functions. Two objects
 * over one file system in memory then show that counts are shared while each waits on its own
 * clock, and that damaged records cost no wait. The last tests use real files, because they set
 * modification times back to reach the expiry and the removal of old records.
 */
#include "accounts/login_failures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory_file_system.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace qinghe {
namespace {

namespace fs = std::filesystem;

TEST(LoginFailures, FiveFailuresAreFreeThenTheWaitDoublesUpToThirtySeconds) {
  const struct {
    int failures;
    int milliseconds;
  } cases[] = {{0, 0},    {4, 0},     {5, 1000},   {6, 2000},   {7, 4000},
               {8, 8000}, {9, 16000}, {10, 30000}, {11, 30000}, {1000000, 30000}};
  // The argument is the number of failures already recorded, so the sixth attempt is the first to
  // wait. From 5 on the wait is 1000 ms doubled for each further failure: 9 gives 16000, and 10
  // would give 32000 but is held at 30000. The last case shows that a huge count neither overflows
  // nor passes the limit.
  for (const auto& c : cases) EXPECT_EQ(loginWaitMilliseconds(c.failures), c.milliseconds) << c.failures;
}

TEST(LoginFailures, EveryNameGetsASafeFileNameOfItsOwn) {
  // Lookalike digits, names that differ only in case, path parts, device names reserved on
  // Windows, bytes that are not UTF-8, and lengths around 48 bytes. The explicit length of 3 keeps
  // the bytes from the NUL on, which a plain literal would drop.
  const std::string names[] = {"张三1",
                               "张三１",
                               "a",
                               "A",
                               "",
                               "/",
                               "../accounts.conf",
                               "a\\b",
                               "C:x",
                               "CON",
                               "nul",
                               ".",
                               "\xFF\xFE",
                               std::string("a\0b", 3),
                               std::string(48, 'x'),
                               std::string(49, 'x'),
                               std::string(49, 'x') + "y",
                               std::string(100000, 'z')};
  std::set<std::string> recordNames;
  for (const std::string& name : names) {
    const std::string record = loginFailureRecordName(name);
    EXPECT_TRUE(platform::canBeFolderNameOnWindows(record) && platform::canBeFolderNameOnPosix(record)) << record;
    EXPECT_LE(record.size(), 97u) << record;
    EXPECT_EQ(record.find_first_of("/\\.:"), std::string::npos) << record;
    // The set holds every earlier record name, so insert reports false as soon as two user names
    // share one.
    EXPECT_TRUE(recordNames.insert(record).second) << "two names share " << record;
  }
}

// Two programs that share the data folder, each with its own clock, as two
// processes (or computers) are.
class SharedLoginFailures : public ::testing::Test {
 protected:
  // Makes one login attempt whose password check simply answers `right`. The waits announced to
  // the user, in seconds, collect in told_ for both programs in the order they come.
  bool attempt(LoginFailures& failures, const std::string& name, bool right) {
    return failures.attempt(
        name, [right] { return right; }, [this](int seconds) { told_.push_back(seconds); });
  }

  // Members are initialised in this order, so the file system and the clocks must stay above the
  // two objects built from them.
  platform::MemoryFileSystem memory_;
  testing::FakeClock consoleClock_;
  testing::FakeClock browserClock_;
  LoginFailures console_{memory_, LOGIN_FAILURES_FOLDER, consoleClock_};
  LoginFailures browser_{memory_, LOGIN_FAILURES_FOLDER, browserClock_};
  std::vector<int> told_;
};

TEST_F(SharedLoginFailures, FailuresOfOneProgramSlowTheOtherAndARightPasswordAfterTheWaitClearsThem) {
  // These attempts find 0 to 4 failures recorded, so none of them waits.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(attempt(console_, "张三1", false));
  EXPECT_TRUE(consoleClock_.waits().empty());
  EXPECT_EQ(browser_.failuresOf("张三1"), 5);
  EXPECT_EQ(browser_.failuresOf("李四1"), 0) << "failures are counted per name";

  // The browser finds 5 and then 6 failures and waits 1000 and 2000 ms. The console then finds 7
  // and waits 4000 ms before the right password is accepted.
  EXPECT_FALSE(attempt(browser_, "张三1", false));
  EXPECT_FALSE(attempt(browser_, "张三1", false));
  EXPECT_TRUE(attempt(console_, "张三1", true));
  EXPECT_EQ(browserClock_.waits(), (std::vector<int>{1000, 2000}));
  EXPECT_EQ(consoleClock_.waits(), (std::vector<int>{4000}));
  EXPECT_EQ(told_, (std::vector<int>{2, 4})) << "only waits of more than a second are told";

  EXPECT_EQ(browser_.failuresOf("张三1"), 0);
  EXPECT_FALSE(attempt(browser_, "张三1", false));
  EXPECT_EQ(browserClock_.waits().size(), 2u) << "after the right password the count starts again";
}

TEST_F(SharedLoginFailures, ARecordThatCannotBeReadOrWrittenOnlyMeansNoWait) {
  const std::string record = std::string(LOGIN_FAILURES_FOLDER) + "/" + loginFailureRecordName("张三1");
  const struct {
    const char* name;
    std::string content;  // empty: a folder stands at the record's name
  } cases[] = {{"not a number", "many\n"},
               {"no line feed", "9"},
               {"negative", "-9\n"},
               {"too long", std::string(100, '9') + "\n"},
               {"a folder", ""}};
  for (const auto& c : cases) {
    // The cases share one file system, so each starts by emptying it.
    memory_.clear();
    ASSERT_TRUE(memory_.createDirectory(LOGIN_FAILURES_FOLDER).ok());
    if (c.content.empty()) {
      ASSERT_TRUE(memory_.createDirectory(record).ok());
    } else {
      ASSERT_TRUE(platform::writeFileDurably(memory_, record, c.content, platform::WriteMode::CreateNew,
                                             platform::FileAccess::Default)
                      .ok());
    }
    // Taken at its word, the 9 without a line feed would mean a wait of 16 seconds, and the
    // hundred digits fit no int. Each such record counts as 0 failures instead.
    EXPECT_EQ(console_.failuresOf("张三1"), 0) << c.name;
    EXPECT_FALSE(attempt(console_, "张三1", false)) << c.name;
    EXPECT_TRUE(attempt(console_, "张三1", true)) << c.name;
  }
  EXPECT_TRUE(consoleClock_.waits().empty());

  // A file where the folder of the records belongs: nothing can be recorded.
  memory_.clear();
  ASSERT_TRUE(platform::writeFileDurably(memory_, LOGIN_FAILURES_FOLDER, "x", platform::WriteMode::CreateNew,
                                         platform::FileAccess::Default)
                  .ok());
  // If these were counted, the sixth and seventh attempts and the right one after them would wait.
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(attempt(console_, "张三1", false));
  EXPECT_TRUE(attempt(console_, "张三1", true));
  EXPECT_TRUE(consoleClock_.waits().empty());
}

// On disk, where a test can make a record look old.
class LoginFailuresOnDisk : public ::testing::Test {
 protected:
  // Sets the record's modification time back, which is what its age is judged by. The record must
  // exist already, or last_write_time throws.
  void age(const std::string& name, std::chrono::hours by) {
    const fs::path record = folder_ / loginFailureRecordName(name);
    fs::last_write_time(record, fs::last_write_time(record) - by);
  }

  // The order matters here too: folder_ is built from dir_, and failures_ from folder_ and clock_.
  testing::TempDir dir_;
  fs::path folder_ = dir_.path() / LOGIN_FAILURES_FOLDER;
  testing::FakeClock clock_;
  LoginFailures failures_{platform::osFileSystem(), folder_.string(), clock_};
};

TEST_F(LoginFailuresOnDisk, FailuresAreForgottenADayAfterTheLastOneByTheServersClock) {
  for (int i = 0; i < 6; ++i) failures_.recordFailure("张三1");
  for (int i = 0; i < 6; ++i) failures_.recordFailure("李四1");
  age("张三1", std::chrono::hours(23));
  age("李四1", std::chrono::hours(25));
  EXPECT_EQ(failures_.failuresOf("张三1"), 6);
  EXPECT_EQ(failures_.failuresOf("李四1"), 0);
  // The expired 6 is not added to: the new count is 1, not 7.
  failures_.recordFailure("李四1");
  EXPECT_EQ(failures_.failuresOf("李四1"), 1) << "a forgotten count starts again";
}

TEST_F(LoginFailuresOnDisk, GuessedNamesNeverKeepMoreRecordsThanTheBoundAndTheQuietestGoFirst) {
  for (int i = 0; i < 6; ++i) failures_.recordFailure("张三1");
  // An hour makes this the quietest record but is far from the day after which it would expire, so
  // a count of 0 below means it was removed.
  age("张三1", std::chrono::hours(1));
  testing::writeFile(folder_ / "README", "not a record");
  // With the aged record this makes one more than the bound, so at least one has to go.
  for (int i = 0; i < LOGIN_FAILURE_RECORDS_KEPT; ++i) failures_.recordFailure("guess" + std::to_string(i));

  // The README is among these entries, so it takes up one place within the bound.
  EXPECT_LE(testing::entryNames(folder_).size(), static_cast<std::size_t>(LOGIN_FAILURE_RECORDS_KEPT));
  EXPECT_EQ(failures_.failuresOf("张三1"), 0) << "the longest quiet record went first";
  const std::string newest = "guess" + std::to_string(LOGIN_FAILURE_RECORDS_KEPT - 1);
  EXPECT_EQ(failures_.failuresOf(newest), 1);
  EXPECT_EQ(testing::readFile(folder_ / "README"), "not a record") << "only records are removed";
}

}  // namespace
}  // namespace qinghe
