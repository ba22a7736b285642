/*
 * Checks which stored form stands in for an unknown user name at login: one as slow to verify as
 * the slowest account in the table. The cases put that account last, first and under another
 * method, then compare the result with the unmatchable form of the expected entry.
 */
#include "accounts/login_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/password_hash.h"

namespace qinghe {
namespace {

// Stored forms judged by shape and cost alone: nothing here is hashed.
const std::string CHEAP = "$y$//.$qinghefuzzsalt47$" + std::string(43, 'a');
const std::string DEFAULT_COST = "$y$j9T$MJEa38lC6iPVnFZlHge170$aPGfGPRi0Y5iae4e1BdKI5Zx/QvbQM3uRkDHKdaR6j6";
const std::string BCRYPT_11 = "$2b$11$TbXqB3dlAsrS8.9cxt61ou" + std::string(31, 'a');

Account accountWith(const std::string& name, const std::string& stored) { return Account{name, stored, "小学"}; }

TEST(UnknownUserHash, IsMadeLikeTheSlowestAccountWhereverItStands) {
  const struct {
    const char* name;
    std::vector<Account> table;
    std::string slowest;
  } cases[] = {
      {"slowest last", {accountWith("a", CHEAP), accountWith("b", DEFAULT_COST)}, DEFAULT_COST},
      {"slowest first", {accountWith("a", DEFAULT_COST), accountWith("b", CHEAP)}, DEFAULT_COST},
      {"slowest of another method",
       {accountWith("a", CHEAP), accountWith("b", DEFAULT_COST), accountWith("c", BCRYPT_11)},
       BCRYPT_11},
      {"equal costs: the first", {accountWith("a", CHEAP), accountWith("b", CHEAP + "b")}, CHEAP},
  };
  for (const auto& c : cases) {
    const std::string unknown = unknownUserHashFor(c.table);
    EXPECT_EQ(unknown, unmatchableHashLike(c.slowest)) << c.name;
    // Two empty strings would also pass the line above. An empty form costs 0, so this check fails
    // unless a real form came back.
    EXPECT_EQ(verificationCostOf(unknown), verificationCostOf(c.slowest)) << c.name;
  }
  // With no accounts there is nothing to imitate.
  EXPECT_EQ(unknownUserHashFor({}), "");
}

}  // namespace
}  // namespace qinghe
