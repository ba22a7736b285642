// The accounts tool's changes against a second tool that breaks the lock of a
// first one stopped before any one of its file-system calls, in memory and on
// a clock whose waits take no time.
#include "accounts/accounts_tool.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/account_table.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/memory_file_system.h"
#include "support/fake_clock.h"

namespace qinghe {
namespace {

// The one new password of every change, as a script pipes it.
class GivenPassword final : public PasswordReader {
 public:
  bool readPassword(const std::string& /*prompt*/, std::string* password) override {
    *password = "新密码123";
    return true;
  }
  bool asksTwice() const override { return false; }
};

// A command of the tool and how its change shows in the table.
struct Change {
  std::vector<std::string> words;

  const std::string& user() const { return words[1]; }
  bool isRemoval() const { return words[0] == "remove"; }

  // True when the change is in `table`, which started as the default table.
  bool isIn(const AccountTableParse& table) const {
    const auto account = std::find_if(table.accounts.begin(), table.accounts.end(),
                                      [this](const Account& a) { return a.username == user(); });
    if (words[0] == "remove") return account == table.accounts.end();
    if (account == table.accounts.end()) return false;
    if (words[0] == "add") return account->type == words[2];
    const std::vector<Account> defaults = defaultAccounts();
    const auto before =
        std::find_if(defaults.begin(), defaults.end(), [this](const Account& a) { return a.username == user(); });
    return account->password != before->password;
  }
};

int run(platform::FileSystem& fs, platform::MonotonicClock& clock, const Change& change) {
  std::vector<std::string> args = {"--folder", "."};
  args.insert(args.end(), change.words.begin(), change.words.end());
  std::ostringstream out;
  std::ostringstream err;
  GivenPassword password;
  return runAccountsTool(fs, args, out, err, password, clock);
}

std::string tableIn(platform::FileSystem& fs) {
  std::string content;
  EXPECT_TRUE(fs.readRegularFile(ACCOUNT_TABLE_FILE, SIZE_MAX, &content).ok());
  return content;
}

struct SweepCase {
  const char* name;
  Change stopped;  // stopped before its call k
  Change breaker;  // breaks its lock meanwhile
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class ChangeStoppedBeforeEachCall : public ::testing::TestWithParam<SweepCase> {};

// For every call k of an undisturbed change: the changer stops right before
// call k, another breaks its lock and makes its own change, then the first
// goes on, or was killed there. Every change reported done is in the table,
// and no other account is lost.
TEST_P(ChangeStoppedBeforeEachCall, LosesNoChangeReportedDone) {
  const SweepCase& c = GetParam();
  int calls = 0;
  {
    platform::MemoryFileSystem memory;
    ASSERT_TRUE(memory
                    .writeNewFile(ACCOUNT_TABLE_FILE, defaultAccountTableContent(), platform::FileAccess::OwnerOnly,
                                  platform::Durability::Flushed)
                    .ok());
    platform::FaultInjectingFileSystem counted(memory);
    testing::FakeClock clock;
    ASSERT_EQ(run(counted, clock, c.stopped), EXIT_DONE);
    calls = counted.totalCalls();
  }
  ASSERT_GT(calls, 5);
  for (int k = 1; k <= calls; ++k) {
    for (const bool killed : {false, true}) {
      SCOPED_TRACE("stopped before call " + std::to_string(k) + (killed ? ", killed there" : ", then resumed"));
      platform::MemoryFileSystem memory;
      ASSERT_TRUE(memory
                      .writeNewFile(ACCOUNT_TABLE_FILE, defaultAccountTableContent(), platform::FileAccess::OwnerOnly,
                                    platform::Durability::Flushed)
                      .ok());
      platform::FaultInjectingFileSystem stopped(memory);
      testing::FakeClock clock;
      int breakerStatus = -1;
      const auto breaker = [&] { breakerStatus = run(memory, clock, c.breaker); };
      // The breaker waits for the break time on the fake clock, which moves
      // on at once, and breaks the lock that the stopped changer holds. Once
      // killed, the changer does nothing more: the breaker may as well come
      // after its end.
      if (killed) {
        stopped.endAtCall(k);
      } else {
        stopped.pauseBeforeCall(k, breaker);
      }
      const int stoppedStatus = run(stopped, clock, c.stopped);
      if (killed) breaker();
      ASSERT_NE(breakerStatus, -1) << "the pause came";

      const std::string content = tableIn(memory);
      ASSERT_EQ(encodingRefusalOf(content), AccountTableRefusal::None);
      const AccountTableParse table = parseAccountTable(content);
      EXPECT_TRUE(table.problems.empty()) << content;
      EXPECT_TRUE(breakerStatus != EXIT_DONE || c.breaker.isIn(table)) << "the breaker's change, reported done:\n"
                                                                       << content;
      // A killed process reports nothing.
      EXPECT_TRUE(killed || stoppedStatus != EXIT_DONE || c.stopped.isIn(table))
          << "the stopped change, reported done:\n"
          << content;
      for (const Account& account : defaultAccounts()) {
        const bool removed = (c.stopped.isRemoval() && c.stopped.user() == account.username) ||
                             (c.breaker.isRemoval() && c.breaker.user() == account.username);
        if (removed) continue;
        EXPECT_TRUE(std::any_of(table.accounts.begin(), table.accounts.end(),
                                [&](const Account& a) { return a.username == account.username; }))
            << account.username << " lost:\n"
            << content;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ChangeStoppedBeforeEachCall,
    ::testing::Values(SweepCase{"PasswdBesideAdd", {{"passwd", "张三1"}}, {{"add", "赵六", "小学"}}},
                      SweepCase{"RemoveBesideRemove", {{"remove", "张三1"}}, {{"remove", "李四1"}}}),
    [](const ::testing::TestParamInfo<SweepCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace qinghe
