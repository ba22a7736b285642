#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "accounts/account_table.h"

namespace qinghe {

/// What an unknown user name's password is verified against: a hash that no
/// password matches (unmatchableHashLike), made like the table's account that
/// is slowest to verify (verificationCostOf; the first of equals), so that a
/// refusal of an unknown name takes as long as that of the slowest account and
/// its time tells no name that the table holds. Empty for an empty table.
std::string unknownUserHashFor(const std::vector<Account>& accounts);

/// The first account of `accounts` whose user name is `username` and whose
/// password `password` verifies; null when there is none. The user name alone
/// decides nothing: a later line may share it with another password and level.
/// For a name that no account has, `password` is verified against
/// `unknownUserHash` (unknownUserHashFor) all the same, when it is not empty.
const Account* findAccount(const std::vector<Account>& accounts, const std::string& unknownUserHash,
                           std::string_view username, std::string_view password);

}  // namespace qinghe
