#include "accounts/login_check.h"

#include "accounts/password_hash.h"

namespace qinghe {

std::string unknownUserHashFor(const std::vector<Account>& accounts) {
  const Account* slowest = nullptr;
  std::uint64_t slowestCost = 0;
  for (const Account& account : accounts) {
    const std::uint64_t cost = verificationCostOf(account.password);
    if (slowest == nullptr || cost > slowestCost) {
      slowest = &account;
      slowestCost = cost;
    }
  }
  return slowest == nullptr ? std::string() : unmatchableHashLike(slowest->password);
}

const Account* findAccount(const std::vector<Account>& accounts, const std::string& unknownUserHash,
                           std::string_view username, std::string_view password) {
  bool knownUser = false;
  for (const Account& account : accounts) {
    if (account.username != username) continue;
    knownUser = true;
    if (verifyPassword(password, account.password)) return &account;
  }
  // An unknown user name is refused after the same hashing as a wrong
  // password, so that the time of the refusal does not tell which names exist.
  if (!knownUser && !unknownUserHash.empty()) (void)verifyPassword(password, unknownUserHash);
  return nullptr;
}

}  // namespace qinghe
