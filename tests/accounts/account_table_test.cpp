/*
 * Checks the account table from its text form up to its file on disk: parsing, name folding, the
 * default accounts, editing line by line, encodings, and who may change the file. The parsing,
 * folding and editing tests work on strings alone. The file tests share a fixture that gives each
 * test its own temporary folder, and go through the same steps a start-up does: load, judge the
 * way to the file, write defaults if there is none. Results are compared as name and level pairs
 * and as exact messages. Several POSIX tests do more when run as root, since only root can hand
 * files to another user.
 */
#include "accounts/account_table.h"
#include "accounts/account_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "accounts/password_hash.h"
#include "locking/lock.h"
#include "platform/process.h"
#include "platform/temporary_files.h"
#include "support/ended_process.h"
#include "support/account_fixture.h"
#include "support/temp_dir.h"
#ifdef _WIN32
#include <windows.h>
#else
#include "support/unprivileged.h"
#include "platform/file_system.h"
#endif

namespace qinghe {
namespace {

// The tests work in real folders, on the OS's file system.
platform::FileSystem& disk = platform::osFileSystem();

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A real stored form, so that parsing tests hash nothing.
const std::string& hash() { return testing::storedDefaultPassword(); }

using NameAndLevel = std::pair<std::string, std::string>;

// Leaves the password out, so that expected accounts can be written as plain literals; tests that
// care about the stored password compare it on its own.
std::vector<NameAndLevel> namesAndLevels(const std::vector<Account>& accounts) {
  std::vector<NameAndLevel> result;
  for (const Account& account : accounts) result.emplace_back(account.username, account.type);
  return result;
}

// Reduces each problem to its line number and reason. The order is kept, so a comparison also
// fails when problems come back out of line order.
std::vector<std::pair<std::size_t, AccountLineProblem>> problemsOf(const AccountTableParse& parsed) {
  std::vector<std::pair<std::size_t, AccountLineProblem>> result;
  for (const AccountTableProblem& problem : parsed.problems) result.emplace_back(problem.lineNumber, problem.problem);
  return result;
}

// One table text and what parsing must give. The name becomes part of the test's name, so it must
// be unique and made of letters and digits.
struct ParseCase {
  const char* name;
  std::string content;
  std::vector<NameAndLevel> accounts;
  std::vector<std::pair<std::size_t, AccountLineProblem>> problems;
};

class AccountTableParsing : public ::testing::TestWithParam<ParseCase> {};

// The password check relies on a rule for the cases: a line that is expected to be accepted must
// carry exactly the shared hash, since each accepted account is compared with it byte for byte.
TEST_P(AccountTableParsing, GivesGoodAccountsInOrderAndBadLinesByNumber) {
  const AccountTableParse parsed = parseAccountTable(GetParam().content);
  EXPECT_EQ(namesAndLevels(parsed.accounts), GetParam().accounts);
  EXPECT_EQ(problemsOf(parsed), GetParam().problems);
  for (const Account& account : parsed.accounts) EXPECT_EQ(account.password, hash());
}

// A short name for splicing the stored password into table lines. It must stay a form the parser
// accepts, or the good lines of nearly every table below would turn into bad ones.
const std::string H = hash();
using P = AccountLineProblem;

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountTableParsing,
    ::testing::Values(
        ParseCase{"BlanksAndTabsSeparate",
                  "甲 小学 " + H + "\n \t乙\t\t初中  " + H + " \t\n",
                  {{"甲", "小学"}, {"乙", "初中"}},
                  {}},
        ParseCase{"CommentsAndBlankLinesCountAsLines",
                  "# 注释\n\n  # 缩进的注释\n \t \n甲 高中 " + H + "\n乙 大学 " + H + "\n",
                  {{"甲", "高中"}},
                  {{6, P::UnknownLevel}}},
        ParseCase{"CrlfLineBreaks", "甲 小学 " + H + "\r\n乙 初中 " + H + "\r\n", {{"甲", "小学"}, {"乙", "初中"}}, {}},
        ParseCase{"LastLineWithoutBreak", "甲 小学 " + H + "\n乙 初中 " + H, {{"甲", "小学"}, {"乙", "初中"}}, {}},
        ParseCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF甲 小学 " + H + "\n", {{"甲", "小学"}}, {}},
        ParseCase{"ByteOrderMarkOnlyAtStart",
                  "甲 小学 " + H + "\n\xEF\xBB\xBF乙 小学 " + H + "\n",
                  {{"甲", "小学"}, {"\xEF\xBB\xBF乙", "小学"}},
                  {}},
        ParseCase{"DuplicateNamesKeptInOrder",
                  "甲 小学 " + H + "\n甲 高中 " + H + "\n",
                  {{"甲", "小学"}, {"甲", "高中"}},
                  {}},
        ParseCase{"WrongFieldCounts",
                  "甲 小学\n乙 小学 " + H + " 多余\n丙\n丁 初中 " + H + "\n",
                  {{"丁", "初中"}},
                  {{1, P::FieldCount}, {2, P::FieldCount}, {3, P::FieldCount}}},
        ParseCase{
            "UserNamesThatCannotBeFolders",
            ". 小学 " + H + "\n.. 小学 " + H + "\na/b 小学 " + H + "\na\x01z 小学 " + H + "\na\rz 小学 " + H + "\n",
            {},
            {{1, P::BadUserName}, {2, P::BadUserName}, {3, P::BadUserName}, {4, P::BadUserName}, {5, P::BadUserName}}},
        // Papers go into a folder of the user's name, and the folders may live
        // on (or move to) a Windows file server: its rules hold everywhere.
        ParseCase{"UserNamesThatAWindowsFileServerCannotStore",
                  "CON 小学 " + H + "\nnul.txt 小学 " + H + "\nCom1 小学 " + H + "\nlpt9.log 小学 " + H +
                      "\na:b 小学 " + H + "\n甲. 小学 " + H + "\na?b 小学 " + H + "\na\"b 小学 " + H +
                      "\na<b|c>*\\ 小学 " + H + "\nCOM0 初中 " + H + "\nconsole 初中 " + H + "\n",
                  {{"COM0", "初中"}, {"console", "初中"}},
                  {{1, P::BadUserName},
                   {2, P::BadUserName},
                   {3, P::BadUserName},
                   {4, P::BadUserName},
                   {5, P::BadUserName},
                   {6, P::BadUserName},
                   {7, P::BadUserName},
                   {8, P::BadUserName},
                   {9, P::BadUserName}}},
        // The bytes of 中文 in GBK: a folder name that no two systems would spell alike.
        ParseCase{"UserNameThatIsNoUtf8", "\xD6\xD0\xCE\xC4 小学 " + H + "\n", {}, {{1, P::BadUserName}}},
        // A file server that ignores case gives Tom and tom one folder: the later
        // line is skipped, while the same name again stays a second account.
        ParseCase{"NamesThatDifferOnlyInCase",
                  "坏 大学 " + H + "\nTom 小学 " + H + "\ntom 初中 " + H + "\nTom 高中 " + H + "\nTOM 小学 " + H +
                      "\nÉcole 小学 " + H + "\nÉCOLE 小学 " + H + "\n坏 小学 " + H + "\n",
                  {{"Tom", "小学"}, {"Tom", "高中"}, {"École", "小学"}, {"坏", "小学"}},
                  {{1, P::UnknownLevel},
                   {3, P::NameDiffersOnlyInCase},
                   {5, P::NameDiffersOnlyInCase},
                   {7, P::NameDiffersOnlyInCase}}},
        ParseCase{"LevelsAreComparedByteForByte",
                  "甲 小学x " + H + "\n乙 小 " + H + "\n",
                  {},
                  {{1, P::UnknownLevel}, {2, P::UnknownLevel}}},
        ParseCase{"PasswordsThatAreNoHash",
                  "甲 小学 947\n乙 小学 $y$j9T$abcdefgh\n丙 小学 " + H + "x\n",
                  {},
                  {{1, P::BadStoredPassword}, {2, P::BadStoredPassword}, {3, P::BadStoredPassword}}},
        ParseCase{"EmptyContent", "", {}, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& parseCase) { return parseCase.param.name; });

TEST(AccountTableParsing, ALineThatDiffersOnlyInCaseNamesTheEarlierLine) {
  const AccountTableParse parsed = parseAccountTable("# 表\nTom 小学 " + H + "\ntom 初中 " + H + "\n");
  ASSERT_EQ(parsed.problems.size(), 1U);
  EXPECT_EQ(describeProblem(parsed.problems[0]), "账户表第3行无效（用户名与第2行的只有大小写不同），已跳过");
}

// Pairs of names that a case-insensitive file server takes for one folder, or not.
TEST(FoldUserName, FoldsTheLettersAFileServerFolds) {
  // The false rows guard the edges of simple folding rules. × and ÷ lie 0x20 apart (D7 and F7),
  // just like the Latin-1 letter pairs around them, yet are no letters; İ and ı are neighbours
  // (U+0130 and U+0131) like Ā and ā, yet no pair. The final sigma ς stays apart from σ, and a
  // full-width digit from the plain one. The last two rows are not UTF-8: folding must still give
  // an answer, with ASCII letters folded and the other bytes told apart as they are.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Tom", "tOM", true},
      {"ÀÉÎÕÜÝÞ", "àéîõüýþ", true},
      {"ĀĹŸŽ", "āĺÿž", true},
      {"LǙ", "lǚ", true},
      {"ＡＢＣ", "ａｂｃ", true},
      {"ΣΟΦΊΑ", "σοφίας", false},
      {"ΣΟΦΙΑ", "σοφια", true},
      {"ДИМА Ёж", "дима ёж", true},
      {"张三1", "张三１", false},
      {"×", "÷", false},
      {"İ", "ı", false},
      {"ǚ", "ǘ", false},
      {"\xD6\xD0", "\xD6\xD0", true},
      {"A\xFF", "a\xFF", true},
  };
  // The two folded forms are compared with each other, so a row does not depend on whether folding
  // goes to capitals or to small letters.
  for (const auto& c : cases) {
    EXPECT_EQ(foldUserName(c.a) == foldUserName(c.b), c.same) << c.a << " / " << c.b;
  }
  // Fixes the direction, to small letters, and that characters without case pass through
  // unchanged.
  EXPECT_EQ(foldUserName("Tom张三"), "tom张三");
}

// The names and their order are part of what is checked. The default text must also parse without
// a single problem, because the loader writes that text to disk and a later start reads it back.
TEST(DefaultAccountTable, HoldsTheNineAccountsEachWithOwnSaltAndTheDefaultPassword) {
  const std::vector<Account> accounts = defaultAccounts();
  EXPECT_EQ(namesAndLevels(accounts), (std::vector<NameAndLevel>{{"张三1", "小学"},
                                                                 {"张三2", "小学"},
                                                                 {"张三3", "小学"},
                                                                 {"李四1", "初中"},
                                                                 {"李四2", "初中"},
                                                                 {"李四3", "初中"},
                                                                 {"王五1", "高中"},
                                                                 {"王五2", "高中"},
                                                                 {"王五3", "高中"}}));
  EXPECT_TRUE(parseAccountTable(defaultAccountTableContent()).problems.empty());
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    EXPECT_TRUE(verifyPassword(testing::DEFAULT_PASSWORD, accounts[i].password)) << accounts[i].username;
    // A check that accepted everything would pass the line above, so a wrong password has to fail
    // as well.
    EXPECT_FALSE(verifyPassword("9470", accounts[i].password)) << accounts[i].username;
    // Compares each pair once, 36 pairs for nine accounts. The password is the same for all, so
    // two equal stored forms would mean a shared salt.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(accounts[i].password, accounts[j].password);
  }
}

// An edit may touch only the field or line it is aimed at. Comments, bad lines, odd spacing and
// tabs must come out as they went in, because the administrator's own layout lives in them.
TEST(AccountTableDocument, EditsKeepEveryOtherLineByteForByte) {
  // The lines here are, counted from 0: comment, empty, first 甲, bad line, 乙, second 甲, 丙. The
  // last one has no line break, which render supplies, hence the added one in the first
  // expectation.
  const std::string content =
      "# 表头\n\n甲 小学  " + H + "   # 尾注不算注释\n坏行\n乙\t初中\t" + H + "\n甲 高中 " + H + "\n丙 高中 " + H;
  AccountTableDocument unchanged(content);
  EXPECT_EQ(unchanged.render(), content + "\n");

  AccountTableDocument document(content);
  // Counts lines by their first field, so the 甲 line that parsing would refuse is counted too.
  EXPECT_EQ(document.countUser("甲"), 2U);
  // The first 甲 line has four fields, so only the second carries a password field.
  ASSERT_EQ(document.passwordLinesOf("甲"), (std::vector<std::size_t>{5}));
  // Document lines are counted from 0, while the problems of a parse count from 1. The second 甲
  // stands on the sixth line and so has index 5; passing a problem's line number here would change
  // the line after it.
  document.setPassword(5, "$NEW");
  ASSERT_EQ(document.passwordLinesOf("乙").size(), 1U);
  // Looks the index up again instead of writing it out. 乙 keeps its tabs in the result: only the
  // password field is replaced.
  document.setPassword(document.passwordLinesOf("乙")[0], "$OTHER");
  EXPECT_EQ(document.removeUser("丙"), 1U);
  // The account is given as name, password, level, but a table line is name, level, password, as
  // the expected 丁 line shows.
  document.append({"丁", "$ADDED", "小学"});
  EXPECT_EQ(document.render(),
            "# 表头\n\n甲 小学  " + H + "   # 尾注不算注释\n坏行\n乙\t初中\t$OTHER\n甲 高中 $NEW\n丁 小学 $ADDED\n");
  // Removing takes every line of that name, including the malformed one that has no password field
  // to edit. The count returned lets a caller tell a removal from an unknown name, which gives 0.
  EXPECT_EQ(document.removeUser("甲"), 2U);
  EXPECT_EQ(document.removeUser("无此人"), 0U);
}

// An appended line takes the line break the file already uses. A bare line feed would leave a
// table with mixed breaks, and the byte order mark has to stay the very first bytes.
TEST(AccountTableDocument, KeepsByteOrderMarkAndCrlf) {
  AccountTableDocument document("\xEF\xBB\xBF# 表头\r\n甲 小学 " + H + "\r\n");
  document.append({"乙", "$X", "初中"});
  EXPECT_EQ(document.render(), "\xEF\xBB\xBF# 表头\r\n甲 小学 " + H + "\r\n乙 初中 $X\r\n");
}

// A stray carriage return must mean the same whichever line break the tool
// rewrites the file with; found by fuzzing.
TEST(AccountTableDocument, StrayCarriageReturnsSurviveARewrite) {
  // Covers extra carriage returns before a line feed, on a line of their own, and at the end of
  // the text without a line feed. In the last position render has to close the line, and the stray
  // characters must not change their meaning by ending up next to the new break.
  const std::string contents[] = {"甲 小学 " + H + "\r\r\n乙 初中 " + H + "\r\r", "\r\r\n甲 小学 " + H + "\n",
                                  "甲 小学 " + H + "\n\r\r", "甲 小学 " + H + "\r\r\r\n"};
  for (const std::string& content : contents) {
    const AccountTableParse before = parseAccountTable(content);
    // Renders without any edit in between, so a difference between the two parses can only come
    // from the rewrite.
    const AccountTableParse after = parseAccountTable(AccountTableDocument(content).render());
    EXPECT_EQ(namesAndLevels(after.accounts), namesAndLevels(before.accounts)) << content;
    EXPECT_EQ(after.problems.size(), before.problems.size()) << content;
    // Guards against both parses agreeing on too few accounts. The expected number comes from the
    // dollar signs in the text: the integer division gives the number of hashes if each has three
    // or four of them, for example 8 / 3 = 2 for two hashes with four. It holds for these short
    // texts of one or two accounts, not for a long table.
    EXPECT_EQ(before.accounts.size(), std::count(content.begin(), content.end(), '$') / 3) << content;
  }
}

class AccountTableFiles : public ::testing::Test {
 protected:
  // Must be declared before the table's path, which is built from it. No table is created here, so
  // each test starts with an empty folder.
  TempDir dir;
  std::string table = dir.at(ACCOUNT_TABLE_FILE);
};

TEST_F(AccountTableFiles, MissingFileIsWrittenWithDefaultsAndMode0600) {
  // A missing file is not a failed read: the read status stays ok, and the result of writing the
  // defaults is reported in a status of its own.
  const AccountTableLoad load = loadAccountTable(disk, table);
  EXPECT_TRUE(load.read.ok() && load.defaultsWritten.ok() && load.problems.empty());
  EXPECT_EQ(namesAndLevels(load.accounts), namesAndLevels(defaultAccounts()));
  // The file must hold the default text exactly, comments included, and not merely lines that
  // parse to the same accounts.
  EXPECT_EQ(readFile(table), defaultAccountTableContent());
#ifndef _WIN32
  EXPECT_EQ(testing::permissionBits(table), 0600U);
#endif
  // Nothing but the table is left in the folder.
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE});
  // A second start-up reads the file it wrote, silently.
  const AccountTableLoad again = loadAccountTable(disk, table);
  EXPECT_TRUE(again.read.ok() && again.defaultsWritten.ok() && again.problems.empty());
  EXPECT_EQ(namesAndLevels(again.accounts), namesAndLevels(defaultAccounts()));
}

// Two outcomes have to be kept apart: the accounts are usable, and writing them failed. A caller
// that looked only at the accounts would miss that nothing was saved. The loader must not create
// the missing folder either, since a mistyped path would then quietly become a new data folder.
TEST_F(AccountTableFiles, DefaultsServeFromMemoryWhenTheFileCannotBeWritten) {
  const AccountTableLoad load = loadAccountTable(disk, dir.at("no-such-folder/accounts.conf"));
  EXPECT_TRUE(load.read.ok());
  EXPECT_EQ(load.defaultsWritten.kind(), platform::ErrorKind::NotFound);
  EXPECT_EQ(describeWriteFailure("x/accounts.conf", load.defaultsWritten),
            "无法写入账户表x/accounts.conf（所在文件夹不存在）");
  EXPECT_EQ(namesAndLevels(load.accounts), namesAndLevels(defaultAccounts()));
  EXPECT_FALSE(std::filesystem::exists(dir.at("no-such-folder")));
}

// One way for a table to exist and yet not be readable. The maker is a plain function pointer, so
// the lambdas used for it cannot capture anything and get the path as their argument.
struct UnreadableCase {
  const char* name;
  void (*make)(const std::string& table);
  platform::ErrorKind kind;
  const char* message;
  // Access rights bind only a user without root rights.
  bool unprivileged;
};

// Found by GoogleTest through the argument's type. Without it a failing case would be printed as
// the raw bytes of the struct, pointers included.
void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

// The fixture is already a test class, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class UnreadableAccountTable : public AccountTableFiles, public ::testing::WithParamInterface<UnreadableCase> {};

// The important rule is that only a missing file leads to the default accounts. Any other failure
// gives no accounts at all and leaves whatever stands at the path alone: same type, same
// permissions, no new neighbour in the folder.
TEST_P(UnreadableAccountTable, GivesOneMessageAndNoAccountsAndStaysAsItIs) {
  const UnreadableCase& c = GetParam();
#ifndef _WIN32
  if (c.unprivileged && !testing::canRunUnprivileged()) GTEST_SKIP() << "root, and cannot become nobody";
  // The unprivileged loader could write in the folder, as the owner of the
  // table would. (A folder of another user is no place for root's table.)
  if (c.unprivileged) testing::handToUnprivileged(dir.path());
#endif
  c.make(table);
  // Reads only the metadata, which is possible for a pipe and for a file without read permission.
  // Opening a pipe that has no writer could wait forever.
  const std::filesystem::file_status before = std::filesystem::status(table);
  // Kept as a callable because the load has to run under another user for the permission case,
  // while the preparation before it and the checks after it run as the user of the test.
  const auto check = [&] {
    const AccountTableLoad load = loadAccountTable(disk, table);
    EXPECT_TRUE(load.accounts.empty()) << "falling back to the defaults would reopen the default password";
    EXPECT_EQ(load.read.kind(), c.kind);
    EXPECT_EQ(describeReadFailure("accounts.conf", load.read), c.message);
  };
#ifndef _WIN32
  if (c.unprivileged) {
    testing::runUnprivileged(check);
  } else {
    check();
  }
#else
  check();
#endif
  EXPECT_EQ(std::filesystem::status(table).type(), before.type());
  EXPECT_EQ(std::filesystem::status(table).permissions(), before.permissions());
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE}) << "nothing written";
}

// Pipes and access rights are POSIX kinds of unreadable.
const UnreadableCase UNREADABLE_CASES[] = {
    UnreadableCase{"Directory", [](const std::string& table) { std::filesystem::create_directory(table); },
                   platform::ErrorKind::NotRegularFile, "无法读取账户表accounts.conf（不是普通文件）", false},
    UnreadableCase{
        "FarTooLarge",
        [](const std::string& table) { testing::writeHugeFile(testing::pathOf(table), "甲 小学 " + H + "\n"); },
        platform::ErrorKind::TooLarge, "无法读取账户表accounts.conf（读取出错）", false},
#ifndef _WIN32
    UnreadableCase{"NamedPipe", [](const std::string& table) { ASSERT_EQ(mkfifo(table.c_str(), 0600), 0); },
                   platform::ErrorKind::NotRegularFile, "无法读取账户表accounts.conf（不是普通文件）", false},
    UnreadableCase{"NoReadPermission",
                   [](const std::string& table) {
                     writeFile(table, "甲 小学 " + H + "\n");
                     // Mode 0 shuts out the owner as well, so the case also works when the tests
                     // do not run as root. Root itself would read the file regardless, which is
                     // why the case is marked unprivileged.
                     ASSERT_EQ(chmod(table.c_str(), 0), 0);
                   },
                   platform::ErrorKind::PermissionDenied, "无法读取账户表accounts.conf（没有读取权限）", true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Kinds, UnreadableAccountTable, ::testing::ValuesIn(UNREADABLE_CASES),
                         [](const ::testing::TestParamInfo<UnreadableCase>& c) { return std::string(c.param.name); });

#ifdef _WIN32
// Another program may hold the table open without sharing it, as some editors
// and backup tools do: that is a failure to read, never the default accounts.
TEST_F(AccountTableFiles, ATableHeldOpenWithoutSharingIsUnreadable) {
  writeFile(table, "甲 小学 " + H + "\n");
  // The third argument is the share mode. With 0 every other attempt to open the file fails until
  // the handle is closed, even from this same process.
  const HANDLE held = ::CreateFileW(std::filesystem::path(table).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Has to happen while the handle is open. The handle is closed before the expectations, since
  // the last of them reads the file again.
  const AccountTableLoad load = loadAccountTable(disk, table);
  ::CloseHandle(held);
  EXPECT_TRUE(load.accounts.empty());
  EXPECT_EQ(load.read.kind(), platform::ErrorKind::PermissionDenied);
  EXPECT_EQ(describeReadFailure("accounts.conf", load.read), "无法读取账户表accounts.conf（没有读取权限）");
  EXPECT_EQ(readFile(table), "甲 小学 " + H + "\n");
}
#endif

TEST_F(AccountTableFiles, BadLinesAreReportedByLineNumberAndReasonAndTheRestIsUsed) {
  writeFile(table, "# 表\n甲 小学 " + H + "\n乙 大学 " + H + "\n丙 初中 947\n丁 高中 " + H + "\n\n\n\n\n\n\n戊 初中\n");
  const AccountTableLoad load = loadAccountTable(disk, table);
  EXPECT_EQ(namesAndLevels(load.accounts), (std::vector<NameAndLevel>{{"甲", "小学"}, {"丁", "高中"}}));
  ASSERT_EQ(load.problems.size(), 3U);
  EXPECT_EQ(describeProblem(load.problems[0]), "账户表第3行无效（未知的级别），已跳过");
  EXPECT_EQ(describeProblem(load.problems[1]), "账户表第4行无效（密码不是加密后的形式），已跳过");
  EXPECT_EQ(describeProblem(load.problems[2]), "账户表第12行无效（应为用户名、级别、密码三项），已跳过");
}

// Both write modes against an existing file: CreateNew must refuse and leave the old content,
// Replace must swap it. In neither case may a temporary file remain, and a missing folder is an
// error, as it is when loading.
TEST_F(AccountTableFiles, WritesReplaceAtomicallyOrRefuseToReplace) {
  writeFile(table, "旧内容\n");
#ifndef _WIN32
  // Deliberately not 0600, the mode of a freshly written table; otherwise a rewrite that reset the
  // mode would go unnoticed.
  chmod(table.c_str(), 0640);
#endif
  EXPECT_EQ(writeAccountTableFile(disk, table, "新\n", platform::WriteMode::CreateNew).kind(),
            platform::ErrorKind::AlreadyExists);
  EXPECT_EQ(readFile(table), "旧内容\n");
  EXPECT_TRUE(writeAccountTableFile(disk, table, "新\n", platform::WriteMode::Replace).ok());
  EXPECT_EQ(readFile(table), "新\n");
#ifndef _WIN32
  EXPECT_EQ(testing::permissionBits(table), 0640U) << "a rewrite keeps the table's access";
#endif
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE}) << "no temporary file left";

  EXPECT_EQ(writeAccountTableFile(disk, dir.at("missing/accounts.conf"), "x\n", platform::WriteMode::Replace).kind(),
            platform::ErrorKind::NotFound);
}

// What changers that were killed left beside the table: a staged table, a
// lock folder moved aside while they broke or released the lock, a probe of
// the server's time. Start-up removes them; the table stays.
TEST_F(AccountTableFiles, WhatKilledChangersLeftIsRemovedAtStart) {
  writeFile(table, "甲 小学 " + H + "\n");
  const std::string host = platform::hostName();
  // The leftovers carry the host's name and the id of a process that has ended. Both are needed: a
  // process id can only be looked up on its own host, and files of a process still running must
  // not be taken from it.
  const long gone = testing::endedProcessId();
  const std::string aside = dir.at(platform::temporaryFileName(locking::LOCK_ASIDE_STEM, host, gone, 0));
  std::filesystem::create_directory(aside);
  // Gives the lock folder moved aside an owner file, so it is not empty and removing it has to
  // take its content too.
  writeFile(aside + "/" + locking::OWNER_FILE, host + " " + std::to_string(gone) + " 0123456789abcdef\n");
  writeFile(dir.at(platform::temporaryFileName(locking::LOCK_PROBE_STEM, host, gone, 1)), "");
  writeFile(dir.at(platform::temporaryFileName(ACCOUNT_TABLE_FILE, host, gone, 2)), "旧\n");
  // The folder counts once, without its owner file: one folder, one probe and one staged table
  // make 3.
  EXPECT_EQ(removeAbandonedAccountTableFiles(disk, table), 3);
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE});
  EXPECT_EQ(readFile(table), "甲 小学 " + H + "\n");
}

TEST(AccountTableEncoding, OnlyUtf8IsReadAndEveryOtherEncodingIsNamed) {
  using R = AccountTableRefusal;
  // The UTF-16 texts pass their length, 6 bytes, because the zero bytes inside would otherwise end
  // the string early. The GBK text is split before the 1, as that digit would be read as part of
  // the hex escape. The cut-off character has two bytes of three and stands in a comment line, yet
  // the whole file is refused. C0 AF is an overlong slash and ED A0 80 the surrogate U+D800, both
  // forbidden in UTF-8.
  const struct {
    const char* name;
    std::string content;
    AccountTableRefusal refusal;
  } cases[] = {
      {"Utf8", "# 表\n甲 小学 " + H + "\n", R::None},
      {"Utf8WithByteOrderMark", "\xEF\xBB\xBF甲 小学 " + H + "\r\n", R::None},
      {"Empty", "", R::None},
      {"Utf16LittleEndian", std::string("\xFF\xFE#\0 \0", 6), R::Utf16LittleEndian},
      {"Utf16BigEndian", std::string("\xFE\xFF\0#\0 ", 6), R::Utf16BigEndian},
      // 张三1 小学 in GBK, as Notepad's "ANSI" saves it on a Chinese Windows.
      {"Gbk",
       "\xD5\xC5\xC8\xFD"
       "1 \xD0\xA1\xD1\xA7 " +
           H + "\n",
       R::NotUtf8},
      {"CutOffCharacter", "甲 小学 " + H + "\n# \xE5\xAD", R::NotUtf8},
      {"OverlongSlash", "\xC0\xAF 小学 " + H + "\n", R::NotUtf8},
      {"Surrogate", "\xED\xA0\x80 小学 " + H + "\n", R::NotUtf8},
  };
  for (const auto& c : cases) EXPECT_EQ(encodingRefusalOf(c.content), c.refusal) << c.name;
  EXPECT_EQ(describeRefusal("accounts.conf", R::Utf16LittleEndian),
            "账户表accounts.conf是UTF-16 "
            "LE编码（记事本的“Unicode”），程序只读UTF-8编码：请用记事本打开它，另存为时把编码选为UTF-8");
  EXPECT_EQ(describeRefusal("x/accounts.conf", R::NotUtf8),
            "账户表x/"
            "accounts.conf不是UTF-8编码（可能是GBK等ANSI编码），程序只读UTF-"
            "8编码：请用记事本打开它，另存为时把编码选为UTF-8");
}

TEST_F(AccountTableFiles, ATableInAnotherEncodingGivesOneRefusalAndNoAccounts) {
  // 张三1 小学 HASH in UTF-16 LE with its mark, as Notepad saves "Unicode".
  std::string utf16 = "\xFF\xFE";
  // Puts a zero byte after every byte, which is UTF-16 LE for the ASCII characters: z becomes 7A
  // 00. The braces matter: they make a string of these two characters, while parentheses would
  // mean a count and a fill character.
  for (const char c : std::string("zhang 小学 ") + H + "\r\n") utf16 += std::string{c, '\0'};
  writeFile(table, utf16);
  const AccountTableLoad load = loadAccountTable(disk, table);
  // Reading the bytes worked, so the read status is ok; only the refusal tells that the table is
  // not used. Callers have to look at both.
  EXPECT_TRUE(load.read.ok());
  EXPECT_EQ(load.refusal, AccountTableRefusal::Utf16LittleEndian);
  EXPECT_TRUE(load.accounts.empty());
  EXPECT_TRUE(load.problems.empty()) << "one message, not one per line";
  EXPECT_EQ(readFile(table), utf16);
}

#ifndef _WIN32
// A table that others may change could give any of them a login.
TEST_F(AccountTableFiles, ATableOthersMayChangeIsRefusedWithTheCommandThatFixesIt) {
  using R = AccountTableRefusal;
  // What decides is the write bits for group and others, 020 and 002: 0644 has neither, 0660 the
  // first, 0602 the second. Folders follow the same rule, except that the sticky bit in 01777
  // keeps others from deleting or renaming what is not theirs, so the user's own table there is
  // accepted.
  const struct {
    const char* name;
    mode_t file;  // 0: no table
    mode_t folder;
    AccountTableRefusal refusal;
  } cases[] = {
      {"OwnerOnly", 0600, 0700, R::None},
      {"ReadableByAll", 0644, 0755, R::None},
      {"GroupMayWrite", 0660, 0700, R::WritableByOthers},
      {"AllMayWrite", 0666, 0700, R::WritableByOthers},
      {"OnlyOthersMayWrite", 0602, 0700, R::WritableByOthers},
      {"GroupMayWriteTheFolder", 0600, 0770, R::FolderWritableByOthers},
      {"AllMayWriteTheFolder", 0600, 0777, R::FolderWritableByOthers},
      {"StickyFolderAsTmp", 0600, 01777, R::None},
      {"MissingTableInAFolderAllMayWrite", 0, 0777, R::FolderWritableByOthers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir folder;
    const std::string path = folder.at(ACCOUNT_TABLE_FILE);
    if (c.file != 0) {
      writeFile(path, "甲 小学 " + H + "\n");
      ASSERT_EQ(chmod(path.c_str(), c.file), 0);
    }
    // Set last, after the table is in place, so that the folder's mode cannot get in the way of
    // preparing the case.
    ASSERT_EQ(chmod(folder.path().c_str(), c.folder), 0);
    const AccountTableLoad load = loadAccountTable(disk, path);
    EXPECT_EQ(load.refusal, c.refusal);
    EXPECT_EQ(load.accounts.size(), c.refusal == R::None ? 1U : 0U);
    // Here the folder is judged although there is no file yet. Defaults written into a folder that
    // others may write could be replaced by them right away.
    if (c.file == 0) {
      EXPECT_FALSE(std::filesystem::exists(path)) << "no default table is written there";
    }
    chmod(folder.path().c_str(), 0700);
  }
  // In a folder all may write, the sticky bit stops nobody from putting a
  // table there first: another user's table is refused, one's own is not.
  if (geteuid() == 0) {
    const TempDir shared;
    const std::string path = shared.at(ACCOUNT_TABLE_FILE);
    writeFile(path, "甲 小学 " + H + "\n");
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    EXPECT_EQ(loadAccountTable(disk, path).refusal, R::None) << "root's own";
    // Giving a file away needs root, hence the condition around this block. Before the change the
    // same table in the same folder was accepted, so the owner alone makes the difference.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    const AccountTableLoad load = loadAccountTable(disk, path);
    EXPECT_EQ(load.refusal, R::AnotherUsersTableInSharedFolder);
    EXPECT_TRUE(load.accounts.empty());
    chmod(shared.path().c_str(), 0700);
  }
  EXPECT_EQ(describeRefusal("accounts.conf", R::WritableByOthers),
            "账户表accounts.conf除了它的所有者，别的用户也能修改，为安全起见不使用：请执行“chmod go-w accounts.conf”");
  EXPECT_EQ(describeRefusal("/srv/青禾 数据/accounts.conf", R::FolderWritableByOthers),
            "账户表/srv/青禾 数据/accounts.conf所在的文件夹/srv/青禾 数据别的用户也能写入，可以换掉账户表，"
            "为安全起见不使用：请执行“chmod go-w '/srv/青禾 数据'”");
  // The command has to survive being pasted into a shell. The leading dash would make the name
  // look like an option, so ./ goes in front, and the quote inside is written by closing the
  // quotes, adding an escaped quote and opening them again.
  EXPECT_NE(describeRefusal("-x'y", R::WritableByOthers).find("“chmod go-w './-x'\\''y'”"), std::string::npos);
}

// Folders, tables and links under one base folder, for building the way to a table.
struct Way {
  std::string base;

  std::string at(const std::string& name) const { return base + "/" + name; }
  // The mode is set by chmod because the umask would take bits away from a folder's mode at
  // creation. Parents are created too, but without a chosen mode, so cases name the outer folder
  // first.
  void folder(const std::string& name, mode_t mode) const {
    std::filesystem::create_directories(at(name));
    ASSERT_EQ(chmod(at(name).c_str(), mode), 0);
  }
  void table(const std::string& name, mode_t mode = 0600) const {
    writeFile(at(name), "甲 小学 " + H + "\n");
    ASSERT_EQ(chmod(at(name).c_str(), mode), 0);
  }
  // A relative target counts from the folder that holds the link, not from the base:
  // data/accounts.conf pointing to ../open/accounts.conf leads to open/accounts.conf under the
  // base.
  void link(const std::string& name, const std::string& target) const {
    std::filesystem::create_symlink(target, at(name));
  }
};

// The whole way to the table counts, as the kernel follows it: every folder
// from the root on, and every link with the folders of its target. Others
// who may write any of them could put another table in its place.
TEST_F(AccountTableFiles, EveryFolderAndLinkOnTheWayToTheTableIsJudged) {
  using R = AccountTableRefusal;
  // The entry is the thing whose owner or mode caused the refusal, and null stands for none. The
  // file is the one found after following all links, so it differs from the name asked for
  // wherever the table is a link.
  const struct {
    const char* name;
    void (*make)(const Way& way);
    const char* asked;  // the table's name, from the base folder
    AccountTableRefusal refusal;
    const char* entry;  // what lets others change it, from the base folder
    const char* file;   // the file judged, from the base folder
  } cases[] = {
      {"AParentAllMayWrite",
       [](const Way& way) {
         way.folder("open", 0777);
         way.folder("open/data", 0700);
         way.table("open/data/accounts.conf");
       },
       "open/data/accounts.conf", R::FolderWritableByOthers, "open", "open/data/accounts.conf"},
      {"AStickyParentAsTmp",
       [](const Way& way) {
         way.folder("tmp", 01777);
         way.folder("tmp/data", 0700);
         way.table("tmp/data/accounts.conf");
       },
       "tmp/data/accounts.conf", R::None, nullptr, "tmp/data/accounts.conf"},
      {"ALinkIntoAFolderAllMayWrite",
       [](const Way& way) {
         way.folder("data", 0700);
         way.folder("open", 0777);
         way.table("open/accounts.conf");
         way.link("data/accounts.conf", "../open/accounts.conf");
       },
       "data/accounts.conf", R::FolderWritableByOthers, "open", "open/accounts.conf"},
      {"ALinkOnTheWayInAFolderAllMayWrite",
       [](const Way& way) {
         // Only the folder in the middle is open to others. Both data and safe are private, so
         // looking at the first folder and the last one would miss that anyone could point
         // open/hop elsewhere.
         way.folder("data", 0700);
         way.folder("open", 0777);
         way.folder("safe", 0700);
         way.table("safe/accounts.conf");
         way.link("open/hop", "../safe/accounts.conf");
         way.link("data/accounts.conf", "../open/hop");
       },
       "data/accounts.conf", R::FolderWritableByOthers, "open", "safe/accounts.conf"},
      {"ALinkToATableOthersMayWrite",
       [](const Way& way) {
         // The folders are fine and the table itself is the weak spot, so the entry named is the
         // link's target, not the link.
         way.folder("data", 0700);
         way.folder("safe", 0700);
         way.table("safe/accounts.conf", 0666);
         way.link("data/accounts.conf", "../safe/accounts.conf");
       },
       "data/accounts.conf", R::WritableByOthers, "safe/accounts.conf", "safe/accounts.conf"},
      {"ALinkToASafeTable",
       [](const Way& way) {
         way.folder("data", 0700);
         way.folder("safe", 0700);
         way.table("safe/accounts.conf", 0640);
         way.link("data/accounts.conf", "../safe/accounts.conf");
       },
       "data/accounts.conf", R::None, nullptr, "safe/accounts.conf"},
  };
  // The way is judged from the root on, so the cases that expect no refusal also need every folder
  // above this base to pass.
  const Way way{dir.path().string()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share these four names, so whatever the previous one built is cleared first. Leftover
    // links or open folders would otherwise change the next verdict.
    for (const char* name : {"open", "tmp", "data", "safe"}) {
      if (std::filesystem::exists(way.at(name))) chmod(way.at(name).c_str(), 0700);
      std::filesystem::remove_all(way.at(name));
    }
    c.make(way);
    const AccountTableAccess access = accountTableAccess(disk, way.at(c.asked));
    EXPECT_EQ(access.refusal, c.refusal);
    EXPECT_EQ(access.entry, c.entry == nullptr ? "" : way.at(c.entry));
    EXPECT_EQ(access.file, way.at(c.file));
    // The loader must come to the same verdict as the direct check: one account when nothing is
    // refused, none otherwise.
    EXPECT_EQ(loadAccountTable(disk, way.at(c.asked)).accounts.size(), c.refusal == R::None ? 1U : 0U);
  }
  for (const char* name : {"open", "tmp"}) chmod(way.at(name).c_str(), 0700);
  // With an entry given, the message and the command name that entry. Without one, as in the test
  // before, the folder is taken from the table's own path, which may not be the folder to blame.
  EXPECT_EQ(describeRefusal("accounts.conf", R::FolderWritableByOthers, "/srv/共享"),
            "账户表accounts.conf所在的文件夹/srv/共享别的用户也能写入，可以换掉账户表，为安全起见不使用：请执行“chmod "
            "go-w /srv/共享”");
  // A folder on the way that belongs to another user (as root, who can make one).
  if (geteuid() == 0) {
    // Mode 0755 lets nobody but the owner write, so the refusal can only come from who the owner
    // is. No chmod would help against that, and the message accordingly asks to move the table
    // instead.
    way.folder("theirs", 0755);
    way.table("theirs/accounts.conf");
    ASSERT_EQ(chown(way.at("theirs").c_str(), 65534, 65534), 0);
    const AccountTableAccess access = accountTableAccess(disk, way.at("theirs/accounts.conf"));
    EXPECT_EQ(access.refusal, R::FolderOfAnotherUser);
    EXPECT_EQ(access.entry, way.at("theirs"));
    EXPECT_EQ(describeRefusal("accounts.conf", R::FolderOfAnotherUser, "/home/乙"),
              "账户表accounts.conf所在的文件夹/home/乙属于另一个用户，他可以换掉账户表，为安全起见不使用："
              "请把账户表放到只有管理员或账户表的所有者能写入的文件夹");
  }
}

// Where the system lets it, a rewrite keeps owner and group; a group it
// cannot give the file gets no rights, nor does the writer's own group.
TEST_F(AccountTableFiles, ARewriteKeepsOwnerGroupAndModeOrDropsTheGroupsRights) {
  // A replaced table is a new file, so owner, group and mode have to be carried over. The test
  // covers a writer who can do all of that, root, and one who cannot give the file a group he does
  // not belong to.
  if (!testing::canRunUnprivileged()) GTEST_SKIP() << "root, and cannot become nobody";
  testing::handToUnprivileged(dir.path());
  writeFile(table, "旧\n");
  ASSERT_EQ(chmod(table.c_str(), 0640), 0);
  // As root: another owner and group, both kept. The unprivileged writer then
  // owns the table but belongs to no group of root's.
  const bool root = geteuid() == 0;
  if (root) {
    // Owner and group are chosen to differ, so that keeping one but not the other shows.
    ASSERT_EQ(chown(table.c_str(), 65534, 0), 0);
    ASSERT_TRUE(writeAccountTableFile(disk, table, "新\n", platform::WriteMode::Replace).ok());
    struct stat after {};
    ASSERT_EQ(stat(table.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 65534U);
    EXPECT_EQ(after.st_gid, 0U);
    EXPECT_EQ(after.st_mode & 0777, 0640U);
  }
  // Runs the second rewrite as the unprivileged user, so geteuid inside gives that user's id.
  // After the root part the table has group 0 and mode 0640. The writer cannot keep that group,
  // and the group rights must fall away, leaving 0600; had the bits stayed, the writer's own group
  // could read the stored passwords. When not run as root the group is the writer's own and 0640
  // stays.
  testing::runUnprivileged([&] {
    ASSERT_TRUE(writeAccountTableFile(disk, table, "再新\n", platform::WriteMode::Replace).ok());
    struct stat after {};
    ASSERT_EQ(stat(table.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, geteuid());
    if (root) {
      EXPECT_EQ(after.st_mode & 0777, 0600U) << "group root could not be kept, so its rights are not given away";
    } else {
      EXPECT_EQ(after.st_mode & 0777, 0640U);
    }
  });
  // A failed assertion in the callback only leaves the callback, so the content is checked once
  // more out here.
  EXPECT_EQ(readFile(table), "再新\n");
}
#endif

}  // namespace
}  // namespace qinghe
