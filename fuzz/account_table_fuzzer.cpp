// Fuzzes the account table parser and the line-preserving document that the
// accounts tool edits: every account taken must be usable, every skipped line
// reported once in order, and rendering or editing the document must keep what
// it did not touch.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "accounts/account_table.h"
#include "accounts/account_texts.h"
#include "accounts/password_hash.h"
#include "levels/level.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "account table invariant broken: %s\n", what);
  std::abort();
}

bool sameAccounts(const qinghe::AccountTableParse& a, const qinghe::AccountTableParse& b) {
  if (a.accounts.size() != b.accounts.size()) return false;
  for (std::size_t i = 0; i < a.accounts.size(); ++i) {
    const qinghe::Account& x = a.accounts[i];
    const qinghe::Account& y = b.accounts[i];
    if (x.username != y.username || x.password != y.password || x.type != y.type) return false;
  }
  return true;
}

bool sameProblems(const qinghe::AccountTableParse& a, const qinghe::AccountTableParse& b) {
  if (a.problems.size() != b.problems.size()) return false;
  for (std::size_t i = 0; i < a.problems.size(); ++i) {
    if (a.problems[i].lineNumber != b.problems[i].lineNumber || a.problems[i].problem != b.problems[i].problem) {
      return false;
    }
  }
  return true;
}

// A stored form of the right shape for sha512crypt; only its shape is checked.
const std::string STORED = "$6$saltsalt$" + std::string(86, 'A');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const qinghe::AccountTableParse parsed = qinghe::parseAccountTable(content);

  std::size_t lineCount = 0;
  for (char c : content) lineCount += c == '\n' ? 1 : 0;
  if (!content.empty() && content.back() != '\n') ++lineCount;
  for (const qinghe::Account& account : parsed.accounts) {
    check(qinghe::isAccountUserName(account.username), "an account has a bad user name");
    check(qinghe::isLevelName(account.type), "an account has no level name");
    check(qinghe::isStoredPassword(account.password), "an account has no stored password");
  }
  check(parsed.accounts.size() + parsed.problems.size() <= lineCount, "more entries than lines");
  std::size_t previous = 0;
  for (const qinghe::AccountTableProblem& problem : parsed.problems) {
    check(problem.lineNumber > previous && problem.lineNumber <= lineCount, "problem line numbers out of order");
    previous = problem.lineNumber;
    const std::string message = qinghe::describeProblem(problem);
    check(!message.empty() && message.find('\n') == std::string::npos, "a problem message is not one line");
  }

  qinghe::AccountTableDocument document(content);
  check(sameAccounts(document.parsed(), parsed) && sameProblems(document.parsed(), parsed),
        "the document parses differently");
  const qinghe::AccountTableParse rendered = qinghe::parseAccountTable(document.render());
  check(sameAccounts(rendered, parsed) && sameProblems(rendered, parsed), "rendering changed the table");

  // Editing: a new password for the first account, a new account at the end,
  // then every line of the first account's user removed.
  if (parsed.accounts.empty()) return 0;
  const std::string user = parsed.accounts.front().username;
  for (std::size_t index : document.passwordLinesOf(user)) document.setPassword(index, STORED);
  // The tool never appends a name the table holds in any case.
  if (document.lineOfUser("fuzz-new")) return 0;
  document.append(qinghe::Account{"fuzz-new", STORED, std::string(qinghe::LEVEL_HIGH)});
  const qinghe::AccountTableParse edited = qinghe::parseAccountTable(document.render());
  check(!edited.accounts.empty() && edited.accounts.back().username == "fuzz-new", "append lost the account");
  for (const qinghe::Account& account : edited.accounts) {
    check(account.username != user || account.password == STORED, "setPassword missed a line");
  }
  const std::size_t lines = document.countUser(user);
  check(document.removeUser(user) == lines, "removeUser removed a different number of lines");
  for (const qinghe::Account& account : qinghe::parseAccountTable(document.render()).accounts) {
    check(account.username != user, "removeUser left an account behind");
  }
  return 0;
}
