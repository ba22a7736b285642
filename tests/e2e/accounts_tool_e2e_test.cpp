/*
 * Runs the account tool as a process of its own and judges it by its exit code, its two output
 * streams and the files it leaves. A typical test writes a table into a temporary folder, runs one
 * or more commands there, then reads the table back with the project's own parser and password
 * check. Passwords reach the tool as plain input, from several tools running at once, or typed
 * into a pseudo-terminal. Exit code 0 means done, 1 a refusal or a bad table, 2 wrong usage. Some
 * tests also log in to the main program, which must accept what the tool wrote.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/account_table.h"
#include "accounts/account_texts.h"
#include "accounts/password_hash.h"
#include "locking/lock.h"
#include "platform/process.h"
#include "platform/temporary_files.h"
#include "support/account_fixture.h"
#include "support/ended_process.h"
#include "support/parallel_programs.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe {
namespace {

using testing::ProgramResult;
using testing::readFile;
using testing::writeFile;

// A stored form, so that fixtures need no hashing.
const std::string& hash() { return testing::storedDefaultPassword(); }

class AccountsTool : public ::testing::Test {
 protected:
  // Must stay before the table's path, which is built from it. Each test has a folder of its own,
  // and no table exists in it until the test writes one.
  testing::TempDir dir;
  std::string table = dir.at(ACCOUNT_TABLE_FILE);

  // Without an input the tool finds its standard input empty, so a command that asks for a
  // password then has none to read.
  ProgramResult tool(std::vector<std::string> args, std::string input = "") {
    testing::ProgramOptions options;
    options.binary = QINGHE_ACCOUNTS_BINARY;
    options.args = std::move(args);
    options.workdir = dir.path().string();
    options.input = std::move(input);
    return testing::runProgram(options);
  }

  // Logs in to the real program with one line and returns what it wrote.
  std::string login(const std::string& username, const std::string& password) {
    // The binary is left at the default of the options, unlike in the tool's runs. The folder is
    // the same, so the program reads the table the tool has just changed.
    testing::ProgramOptions options;
    options.workdir = dir.path().string();
    options.input = username + " " + password + "\n";
    options.fakeTime = 1700000000;
    // The input ends after the one line, so a refused login has no second try. The exit code is
    // dropped, and callers look only for the texts of success or failure.
    return testing::runProgram(options).out;
  }
};

TEST_F(AccountsTool, ListShowsNamesAndLevelsInTableOrderNeverStoredForms) {
  writeFile(table, "# 表\n乙 初中 " + hash() + "\n坏 大学 " + hash() + "\n甲 小学 " + hash() + "\n");
  const ProgramResult listed = tool({"list"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.out, "乙 初中\n甲 小学\n");
  EXPECT_NE(listed.err.find("账户表第3行无效（未知的级别），已跳过"), std::string::npos) << listed.err;
  // This is the prefix of a yescrypt hash as crypt writes it. It must be missing from both
  // streams, so the message about the skipped line may not quote the line either.
  EXPECT_EQ((listed.out + listed.err).find("$y$"), std::string::npos);
}

TEST_F(AccountsTool, MissingFileMeansTheDefaultTable) {
  const ProgramResult listed = tool({"list"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(
      listed.out,
      "张三1 小学\n张三2 小学\n张三3 小学\n李四1 初中\n李四2 初中\n李四3 初中\n王五1 高中\n王五2 高中\n王五3 高中\n");
  EXPECT_EQ(tool({"check"}).exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(table)) << "list and check only read";

  // remove writes the default table without the removed account.
  const ProgramResult removed = tool({"remove", "张三1"});
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  // A table the tool creates is for its owner only; one that exists already keeps its mode, as
  // later tests check.
  EXPECT_EQ(testing::permissionBits(table), 0600U);
  const AccountTableParse parsed = parseAccountTable(readFile(table));
  EXPECT_TRUE(parsed.problems.empty());
  // The default table has nine accounts, and one was removed.
  ASSERT_EQ(parsed.accounts.size(), 8U);
  EXPECT_EQ(parsed.accounts[0].username, "张三2");
  EXPECT_EQ(readFile(table).rfind("# ", 0), 0U) << "the comment header is kept";
}

TEST_F(AccountsTool, CheckReportsEveryBadLineByNumber) {
  writeFile(table, "甲 小学 " + hash() + "\n\n乙 小学 947\n丙 小学\n");
  const ProgramResult checked = tool({"check"});
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_EQ(checked.out, "");
  EXPECT_NE(checked.err.find("账户表第3行无效（密码不是加密后的形式），已跳过\n"), std::string::npos) << checked.err;
  EXPECT_NE(checked.err.find("账户表第4行无效（应为用户名、级别、密码三项），已跳过\n"), std::string::npos)
      << checked.err;

  writeFile(table, "# 只有注释\n甲 小学 " + hash() + "\n");
  EXPECT_EQ(tool({"check"}).exitCode, 0);

  std::filesystem::remove(table);
  // A folder in the table's place exists but cannot be read as a file. This must be an error and
  // not be taken for a missing table, which would silently mean the default accounts.
  std::filesystem::create_directory(table);
  const ProgramResult unreadable = tool({"check"});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_NE(unreadable.err.find("无法读取账户表"), std::string::npos) << unreadable.err;
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  // Given to the tool as its standard input. Where it is empty, the refusal has to come without a
  // password having been read, or be about the missing password itself.
  std::string input;
  int exitCode;
  // A part of the error text, not the whole of it.
  const char* message;
};

class AccountsToolRefusals : public AccountsTool, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AccountsToolRefusals, LeaveTheTableUntouched) {
  const std::string content = "# 表\n甲 小学 " + hash() + "\nTom 初中 " + hash() + "\n";
  writeFile(table, content);
  const ProgramResult result = tool(GetParam().args, GetParam().input);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(readFile(table), content);
  // The listing would also show a lock folder, a temporary file or a user folder left behind by
  // the refused command.
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE}) << "nothing else written";
}

// The cases also fix the order of the checks. The input pw is itself too short, yet the message is
// about the name, the level or the unknown user, so these are checked first. The default password
// 947 has three characters and is refused as public, not as short. Length is counted in
// characters: 青禾的密码 is 15 bytes in UTF-8 but only five characters, one below the minimum of six.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountsToolRefusals,
    ::testing::Values(
        RefusalCase{"UserNameWithSlash", {"add", "a/b", "小学"}, "pw\n", 1, "不能使用"},
        RefusalCase{"UserNameDotDot", {"add", "..", "小学"}, "pw\n", 1, "不能使用"},
        RefusalCase{"UserNameWithBlank", {"add", "a b", "小学"}, "pw\n", 1, "不能使用"},
        RefusalCase{"UserNameWithTab", {"add", "a\tb", "小学"}, "pw\n", 1, "不能使用"},
        RefusalCase{"UserNameReadAsComment", {"add", "#a", "小学"}, "pw\n", 1, "不能使用"},
        // What a Windows file server cannot store is refused on every platform.
        RefusalCase{"UserNameWithColon", {"add", "a:b", "小学"}, "pw\n", 1, "不能使用"},
        RefusalCase{"UserNameWithQuestionMark", {"add", "a?", "小学"}, "pw\n", 1, "不能使用"},
        RefusalCase{"DeviceNameWithExtension", {"add", "Nul.txt", "小学"}, "pw\n", 1, "不能使用"},
        RefusalCase{"UserNameEndingInDot", {"add", "乙.", "小学"}, "pw\n", 1, "不能使用"},
        RefusalCase{"UserNameThatIsNoUtf8", {"add", "\xD6\xD0", "小学"}, "pw\n", 1, "不能使用"},
        RefusalCase{"NameThatDiffersOnlyInCase",
                    {"add", "tOM", "小学"},
                    "",
                    1,
                    "账户表第3行已有用户名Tom，与tOM只有大小写不同，没有改动"},
        RefusalCase{"UnknownLevel", {"add", "乙", "大学"}, "pw\n", 1, "未知的级别"},
        // Refused before a password is read: the input has none to give.
        RefusalCase{"AddExistingName", {"add", "甲", "初中"}, "", 1, "账户表第2行已有用户名甲，没有改动"},
        RefusalCase{"EmptyPassword", {"add", "乙", "小学"}, "\n", 1, "密码不能为空"},
        RefusalCase{"PasswordWithBlank", {"add", "乙", "小学"}, "p w\n", 1, "密码不能含空格"},
        RefusalCase{"NoPasswordAtAll", {"add", "乙", "小学"}, "", 1, "没有读到密码"},
        // A line far longer than any password is no password; it is not kept.
        RefusalCase{
            "PasswordLineLongerThanAnyInput", {"passwd", "甲"}, std::string(1 << 20, 'p') + "\n", 1, "没有读到密码"},
        RefusalCase{"PublishedDefaultPassword", {"add", "乙", "小学"}, "947\n", 1, "不能使用公开的默认密码"},
        RefusalCase{"DefaultPasswordForPasswd", {"passwd", "甲"}, "947\n", 1, "不能使用公开的默认密码"},
        RefusalCase{"FiveCharacters", {"add", "乙", "小学"}, "abc12\n", 1, "密码至少要有6个字符"},
        RefusalCase{"FiveChineseCharactersAreFifteenBytes", {"passwd", "甲"}, "青禾的密码\n", 1, "密码至少要有6个字符"},
        RefusalCase{"PasswdUnknownUser", {"passwd", "乙"}, "pw\n", 1, "没有用户乙"},
        RefusalCase{"RemoveUnknownUser", {"remove", "乙"}, "", 1, "没有用户乙"},
        RefusalCase{"NoCommand", {}, "", 2, "用法"},
        RefusalCase{"UnknownCommand", {"delete", "甲"}, "", 2, "未知的命令"},
        RefusalCase{"MissingOperand", {"add", "乙"}, "pw\n", 2, "参数个数不对"},
        RefusalCase{"ExtraOperand", {"remove", "甲", "乙"}, "", 2, "参数个数不对"},
        RefusalCase{"FileWithoutPath", {"list", "--file"}, "", 2, "--file"},
        RefusalCase{"UnknownOption", {"--force", "remove", "甲"}, "", 2, "未知的选项"},
        RefusalCase{"StrictOutsideCheck", {"list", "--strict"}, "", 2, "--strict只能用于check"}),
    [](const ::testing::TestParamInfo<RefusalCase>& refusal) { return refusal.param.name; });

TEST_F(AccountsTool, HelpAndVersionGoToStandardOutput) {
  for (const char* flag : {"-h", "--help"}) {
    const ProgramResult help = tool({flag});
    EXPECT_EQ(help.exitCode, 0) << flag;
    EXPECT_NE(help.out.find("用法: qinghe-accounts"), std::string::npos) << flag;
  }
  const ProgramResult version = tool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("qinghe-accounts 1.", 0), 0U) << version.out;
  // The first line break is also the last character, so there is exactly one line.
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << "one line";
  EXPECT_FALSE(std::filesystem::exists(table));
}

TEST_F(AccountsTool, WritesKeepCommentsBlankLinesBadLinesAndOrder) {
  const std::string h = hash();
  // A mix the tool must carry through: CRLF line ends, tabs between fields, an empty line, a line
  // that is no account, and two accounts with the same name.
  writeFile(table, "# 头\r\n\r\n甲\t小学\t" + h + "\r\n坏行\r\n乙 初中 " + h + "\r\n甲 高中 " + h + "\r\n");
  chmod(table.c_str(), 0644);

  // These are setup steps, and the checks below depend on all three, so a failure stops the test
  // here.
  ASSERT_EQ(tool({"add", "丙", "高中"}, "pw3pw3\n").exitCode, 0);
  ASSERT_EQ(tool({"remove", "乙"}).exitCode, 0);
  const ProgramResult changed = tool({"passwd", "甲"}, "newpw1\n");
  ASSERT_EQ(changed.exitCode, 0) << changed.err;

  const std::string content = readFile(table);
  const AccountTableParse parsed = parseAccountTable(content);
  // Left are the two lines of 甲 and the added 丙, in that order, since add appends at the end.
  ASSERT_EQ(parsed.accounts.size(), 3U);
  EXPECT_EQ(parsed.problems.size(), 1U);
  const std::string first = parsed.accounts[0].password;
  const std::string second = parsed.accounts[1].password;
  // The salts cannot be known beforehand, so the stored forms are taken from the parsed table and
  // everything around them is compared byte for byte. The first line keeps its tabs, and the added
  // line ends in CRLF like the others.
  EXPECT_EQ(content, "# 头\r\n\r\n甲\t小学\t" + first + "\r\n坏行\r\n甲 高中 " + second + "\r\n丙 高中 " +
                         parsed.accounts[2].password + "\r\n");
  EXPECT_NE(first, second) << "every line gets a salt of its own";
  EXPECT_TRUE(verifyPassword("newpw1", first));
  // passwd changes every line with the name, not just the first. Otherwise the old password would
  // still work through the second line.
  EXPECT_TRUE(verifyPassword("newpw1", second));
  EXPECT_TRUE(verifyPassword("pw3pw3", parsed.accounts[2].password));
  EXPECT_EQ(testing::permissionBits(table), 0644U) << "the table's access is kept";
}

// A table of teachers who run the program under their own user names:
// readable by the group, changed by root. passwd must not take that away.
TEST_F(AccountsTool, PasswdKeepsTheTablesModeOwnerAndGroup) {
  writeFile(table, "甲 小学 " + hash() + "\n");
  ASSERT_EQ(chmod(table.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat(table.c_str(), &before), 0);
  // As root the group can be any, else one the user belongs to.
  const gid_t group = geteuid() == 0 ? 65534 : before.st_gid;
  // An owner of -1 tells chown to leave the owner alone, so that only the group changes and no
  // extra rights are needed.
  ASSERT_EQ(chown(table.c_str(), static_cast<uid_t>(-1), group), 0);
  const ProgramResult changed = tool({"passwd", "甲"}, "newpw1\n");
  ASSERT_EQ(changed.exitCode, 0) << changed.err;
  struct stat after {};
  // Asked for again by name, because the table under this name may by now be a different file,
  // which must look the same to those who use it.
  ASSERT_EQ(stat(table.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0640U);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, group);
  EXPECT_TRUE(verifyPassword("newpw1", parseAccountTable(readFile(table)).accounts.at(0).password));
}

struct RefusedTable {
  const char* name;
  std::string content;
  // The exact permission bits the table gets before the run and must still have after it.
  mode_t mode;
  // The error line from the file name onwards, without the line break.
  const char* message;
};

// GoogleTest finds this by the type of its argument, so it has to be in the type's namespace. It
// keeps a failure report to the case's name instead of a dump of the whole structure.
void PrintTo(const RefusedTable& table, std::ostream* out) { *out << table.name; }

// 甲 小学 HASH as Notepad saves it in "Unicode" (UTF-16 LE with its mark).
std::string utf16Table() {
  std::string bytes = "\xFF\xFE";
  // In UTF-16 LE an ASCII character is its own byte followed by a zero byte. This simple widening
  // is right for ASCII only, which is why the name is spelled jia here.
  for (const char c : "jia " + hash() + "\r\n") bytes += std::string{c, '\0'};
  return bytes;
}

class AccountsToolOnRefusedTables : public AccountsTool, public ::testing::WithParamInterface<RefusedTable> {};

// The program would use none of these tables; the tool says why in one line,
// and changes none of them.
TEST_P(AccountsToolOnRefusedTables, SaysWhyOnceAndChangesNothing) {
  const RefusedTable& refused = GetParam();
  writeFile(table, refused.content);
  // Set explicitly, because the umask may take bits away when a file is created: with a umask of
  // 022, a wanted 0666 would become 0644 and the table would not be refused.
  ASSERT_EQ(chmod(table.c_str(), refused.mode), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"check"}, {"list"}, {"add", "乙", "初中"}, {"passwd", "jia"}, {"remove", "jia"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    // The password would be acceptable, so the refusal can only be due to the table. The commands
    // that read no password get it too.
    const ProgramResult result = tool(command, "Secret42\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // The whole stream is compared, so a second message, such as one for each bad line, would fail
    // the test.
    EXPECT_EQ(result.err, "账户表accounts.conf" + std::string(refused.message) + "\n");
    EXPECT_EQ(readFile(table), refused.content);
    EXPECT_EQ(testing::permissionBits(table), refused.mode);
    EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE});
  }
}

// The tables in a wrong encoding have mode 0600, so that the access check cannot be what refuses
// them. The other two are valid UTF-8 and differ only in who may write: write access for the group
// alone is already enough.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AccountsToolOnRefusedTables,
    ::testing::Values(
        RefusedTable{
            "Utf16", utf16Table(), 0600,
            "是UTF-16 LE编码（记事本的“Unicode”），程序只读UTF-8编码：请用记事本打开它，另存为时把编码选为UTF-8"},
        // 张三 小学 in GBK.
        RefusedTable{
            "Gbk", "\xD5\xC5\xC8\xFD \xD0\xA1\xD1\xA7 " + hash() + "\n", 0600,
            "不是UTF-8编码（可能是GBK等ANSI编码），程序只读UTF-8编码：请用记事本打开它，另存为时把编码选为UTF-8"},
        RefusedTable{"WritableByAll", "jia 小学 " + hash() + "\n", 0666,
                     "除了它的所有者，别的用户也能修改，为安全起见不使用：请执行“chmod go-w accounts.conf”"},
        RefusedTable{"WritableByTheGroup", "jia 小学 " + hash() + "\n", 0620,
                     "除了它的所有者，别的用户也能修改，为安全起见不使用：请执行“chmod go-w accounts.conf”"}),
    [](const ::testing::TestParamInfo<RefusedTable>& table) { return std::string(table.param.name); });

TEST_F(AccountsTool, CheckNamesTheAccountsStillOnTheDefaultPassword) {
  // 甲 has a line of the default table, 丙 the default password typed in again
  // (with a salt of its own), 乙 a password of its own.
  writeFile(table, "甲 小学 " + hash() + "\n" + testing::accountLine("乙", "初中", "Secret7") + "\n" +
                       testing::accountLine("丙", "高中", testing::DEFAULT_PASSWORD) + "\n");
  // The stored form of 丙 has another salt than the one of 甲, so comparing texts would miss it. The
  // tool has to try the default password against each stored form.
  const ProgramResult checked = tool({"check"});
  EXPECT_EQ(checked.exitCode, 0) << "a warning, not a bad line";
  EXPECT_NE(checked.err.find("警告：账户甲（小学）仍在使用公开的默认密码"), std::string::npos) << checked.err;
  EXPECT_NE(checked.err.find("警告：账户丙（高中）仍在使用公开的默认密码"), std::string::npos) << checked.err;
  EXPECT_EQ(checked.err.find("乙"), std::string::npos) << checked.err;

  // --strict fails while any account is on it, so that a script can stop.
  const ProgramResult strict = tool({"check", "--strict"});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("有2个账户仍在使用公开的默认密码\n"), std::string::npos) << strict.err;
  // With only 乙 left, the strict check passes. The option is accepted before the command as well
  // as after it, and the good news goes to the error stream like the warnings.
  writeFile(table, testing::accountLine("乙", "初中", "Secret7") + "\n");
  const ProgramResult changed = tool({"--strict", "check"});
  EXPECT_EQ(changed.exitCode, 0) << changed.err;
  EXPECT_NE(changed.err.find("账户表没有问题，共1个账户"), std::string::npos) << changed.err;
}

TEST_F(AccountsTool, RemoveLeavesTheUserFolderAndPapers) {
  writeFile(table, "甲 小学 " + hash() + "\n");
  std::filesystem::create_directory(dir.at("甲"));
  writeFile(dir.at("甲/2024-01-01-00-00-00.txt"), "1. 1 + 2");
  // Only the line in the table goes. The papers must stay readable, and nothing in the user's
  // folder may change.
  ASSERT_EQ(tool({"remove", "甲"}).exitCode, 0);
  EXPECT_EQ(readFile(dir.at("甲/2024-01-01-00-00-00.txt")), "1. 1 + 2");
  EXPECT_TRUE(parseAccountTable(readFile(table)).accounts.empty());
}

TEST_F(AccountsTool, FileOptionNamesAnotherTable) {
  const std::string other = dir.at("其他.conf");
  writeFile(other, "甲 小学 " + hash() + "\n");
  // The option may come before the command with its path as the next word, or after the operands
  // with an equals sign; both forms are used here.
  const ProgramResult listed = tool({"--file", other, "list"});
  EXPECT_EQ(listed.out, "甲 小学\n");
  ASSERT_EQ(tool({"add", "乙", "初中", "--file=" + other}, "secret\n").exitCode, 0);
  EXPECT_EQ(parseAccountTable(readFile(other)).accounts.size(), 2U);
  // The table of the default name must not appear as a side effect of work on another one.
  EXPECT_FALSE(std::filesystem::exists(table));
}

TEST_F(AccountsTool, AddedAccountLogsInAndAfterPasswdOnlyTheNewPasswordWorks) {
  // Written straight into the file, so the tool's minimum length does not apply. The program still
  // accepts this four-character password at login.
  writeFile(table, testing::accountLine("甲", "小学", "old1") + "\n");
  ASSERT_EQ(tool({"add", "赵六", "初中"}, "first1\n").exitCode, 0);
  EXPECT_NE(login("赵六", "first1").find(testing::loginSuccess("初中")), std::string::npos);

  ASSERT_EQ(tool({"passwd", "赵六"}, "second2\n").exitCode, 0);
  // After the change the old password must fail like any wrong one: one failure message, and no
  // success text anywhere in the output.
  const std::string withOld = login("赵六", "first1");
  EXPECT_EQ(testing::occurrences(withOld, testing::LOGIN_FAILURE), 1) << withOld;
  EXPECT_EQ(withOld.find("登录成功"), std::string::npos) << withOld;
  EXPECT_NE(login("赵六", "second2").find(testing::loginSuccess("初中")), std::string::npos);
  EXPECT_NE(login("甲", "old1").find(testing::loginSuccess("小学")), std::string::npos) << "other accounts stay";
}

// Several tools at once, as an IT person's script and a colleague may run
// them: each change takes the table's lock, rereads the table under it and
// writes it, so none is lost, and success is reported only for a change that
// is in the table.
class AccountsToolInParallel : public AccountsTool {
 protected:
  // Describes the same run as tool() does, but does not start it, so that several runs can be
  // collected first and started together.
  testing::ProgramOptions toolRun(std::vector<std::string> args, std::string input) {
    testing::ProgramOptions options;
    options.binary = QINGHE_ACCOUNTS_BINARY;
    options.args = std::move(args);
    options.workdir = dir.path().string();
    options.input = std::move(input);
    return options;
  }
};

TEST_F(AccountsToolInParallel, TwentyAddsLeaveTwentyAccounts) {
  writeFile(table, "# 表\n");
  std::vector<testing::ProgramOptions> adds;
  for (int i = 0; i < 20; ++i)
    adds.push_back(toolRun({"add", "教师" + std::to_string(i), "初中"}, "Secret" + std::to_string(i) + "\n"));
  // Each tool reads the table, hashes and writes. Without the lock two of them could start from
  // the same content, and the later write would drop the account of the earlier one.
  const std::vector<ProgramResult> results = testing::runProgramsTogether(adds);
  for (const ProgramResult& result : results) EXPECT_EQ(result.exitCode, 0) << result.err;
  const AccountTableParse parsed = parseAccountTable(readFile(table));
  EXPECT_TRUE(parsed.problems.empty());
  ASSERT_EQ(parsed.accounts.size(), 20U);
  for (int i = 0; i < 20; ++i) {
    const std::string name = "教师" + std::to_string(i);
    // The order of the lines depends on which tool got the lock first, so accounts are looked up
    // by name.
    const auto found = std::find_if(parsed.accounts.begin(), parsed.accounts.end(),
                                    [&](const Account& account) { return account.username == name; });
    ASSERT_NE(found, parsed.accounts.end()) << name;
    EXPECT_TRUE(verifyPassword("Secret" + std::to_string(i), found->password)) << name;
  }
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE})
      << "no lock or temporary file left";
}

TEST_F(AccountsToolInParallel, PasswdBesideAddKeepsBoth) {
  // Which tool goes first differs from run to run, so several rounds make it likelier that both
  // orders occur. The table is written anew each time, because otherwise the second round would
  // find 乙 already there.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    writeFile(table, "甲 小学 " + hash() + "\n");
    const std::vector<ProgramResult> results = testing::runProgramsTogether(
        {toolRun({"passwd", "甲"}, "NewPass1\n"), toolRun({"add", "乙", "高中"}, "Second2\n")});
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    EXPECT_EQ(results[1].exitCode, 0) << results[1].err;
    const AccountTableParse parsed = parseAccountTable(readFile(table));
    ASSERT_EQ(parsed.accounts.size(), 2U) << readFile(table);
    EXPECT_TRUE(verifyPassword("NewPass1", parsed.accounts[0].password)) << "the new password is in place";
    // If the add had written back a table read before the password change, the default password
    // would be valid again.
    EXPECT_FALSE(verifyPassword(testing::DEFAULT_PASSWORD, parsed.accounts[0].password));
    // In second place whichever tool came first, because add appends and passwd changes its line
    // where it stands.
    EXPECT_EQ(parsed.accounts[1].username, "乙");
  }
}

// A tool killed while it held the lock leaves the lock folder behind; the
// next change on this computer finds its process gone, breaks the lock at
// once, says so and goes ahead.
TEST_F(AccountsToolInParallel, ALockLeftByAToolThatIsGoneIsBrokenAtOnce) {
  writeFile(table, "# 表\n");
  // The lock is a hidden folder beside the table, named after it: .accounts.conf.lock for
  // accounts.conf.
  const std::filesystem::path lock = dir.path() / ("." + std::string(ACCOUNT_TABLE_FILE) + ".lock");
  std::filesystem::create_directory(lock);
  // The owner is given as host name and process number. The host has to be this computer, since
  // only here can the tool find out whether the process still runs.
  writeFile(lock / locking::OWNER_FILE,
            platform::hostName() + " " + std::to_string(testing::endedProcessId()) + " 0123456789abcdef\n");
  const ProgramResult added = tool({"add", "乙", "初中"}, "Second2\n");
  EXPECT_EQ(added.exitCode, 0) << added.err;
  // Breaking a lock is reported although the command succeeds.
  EXPECT_NE(added.err.find("账户表的锁"), std::string::npos) << added.err;
  EXPECT_EQ(parseAccountTable(readFile(table)).accounts.size(), 1U);
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE});
}

// The same, when the tool was killed between staging the new table in the
// lock folder and putting it in place: the staged table goes with the lock.
TEST_F(AccountsToolInParallel, ALockLeftWithAStagedTableIsBrokenAtOnce) {
  writeFile(table, "# 表\n");
  const std::filesystem::path lock = dir.path() / ("." + std::string(ACCOUNT_TABLE_FILE) + ".lock");
  std::filesystem::create_directory(lock);
  // Kept in a variable so that the owner file and the name of the staged table carry the same
  // process number, as if one tool had left both.
  const long gone = testing::endedProcessId();
  writeFile(lock / locking::OWNER_FILE, platform::hostName() + " " + std::to_string(gone) + " 0123456789abcdef\n");
  // Its content is no valid table, so it must neither be put in place nor keep the lock folder
  // from being removed.
  writeFile(lock / platform::temporaryFileName(ACCOUNT_TABLE_FILE, platform::hostName(), gone, 0), "旧\n");
  const ProgramResult added = tool({"add", "乙", "初中"}, "Second2\n");
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(parseAccountTable(readFile(table)).accounts.size(), 1U);
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE});
}

// A table shared through a symbolic link is changed where it is: the link
// stays a link, the lock and the staging are beside the table it names,
// whichever name a change comes by.
TEST_F(AccountsTool, ChangesThroughALinkGoToTheTableItNames) {
  // The link and the table are in two different folders, so it shows in which of them the tool
  // works.
  const testing::TempDir shared;
  const std::string target = shared.at(ACCOUNT_TABLE_FILE);
  writeFile(target, "甲 小学 " + hash() + "\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  std::filesystem::create_symlink(target, table);

  const ProgramResult added = tool({"add", "乙", "初中"}, "Second2\n");
  EXPECT_EQ(added.exitCode, 0) << added.err;
  const ProgramResult changed = tool({"passwd", "甲"}, "NewPass1\n");
  EXPECT_EQ(changed.exitCode, 0) << changed.err;
  ASSERT_TRUE(std::filesystem::is_symlink(table)) << "the link was replaced by a file";
  // The link must still hold the same path, besides still being a link.
  EXPECT_EQ(std::filesystem::read_symlink(table), target);
  const AccountTableParse parsed = parseAccountTable(readFile(target));
  ASSERT_EQ(parsed.accounts.size(), 2U) << readFile(target);
  EXPECT_TRUE(verifyPassword("NewPass1", parsed.accounts[0].password));
  EXPECT_EQ(parsed.accounts[1].username, "乙");
  EXPECT_EQ(testing::permissionBits(target), 0640U) << "the table keeps its access";
  // Neither folder may keep a lock or a staged table, and the one with the link must hold nothing
  // but the link.
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE});
  EXPECT_EQ(testing::entryNames(shared.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE});

  // A link into a folder that others may write is refused like the folder.
  const testing::TempDir open;
  // Set by chmod, which the umask does not limit, so that others really may write to the folder.
  ASSERT_EQ(chmod(open.path().c_str(), 0777), 0);
  writeFile(open.at(ACCOUNT_TABLE_FILE), "甲 小学 " + hash() + "\n");
  std::filesystem::remove(table);
  std::filesystem::create_symlink(open.at(ACCOUNT_TABLE_FILE), table);
  const ProgramResult refused = tool({"remove", "甲"});
  EXPECT_EQ(refused.exitCode, 1);
  // The message names the folder of the target, not the folder of the link, since that is where
  // the access is too wide.
  EXPECT_EQ(
      refused.err,
      describeRefusal(ACCOUNT_TABLE_FILE, AccountTableRefusal::FolderWritableByOthers, open.path().string()) + "\n");
  EXPECT_EQ(parseAccountTable(readFile(open.at(ACCOUNT_TABLE_FILE))).accounts.size(), 1U);
  chmod(open.path().c_str(), 0700);
}

// The tool in a pseudo-terminal, as an administrator types at it.
class AccountsToolAtTerminal : public AccountsTool {
 protected:
  // The session is returned while the tool runs, so the test can wait for a prompt before it
  // types, as a person would.
  std::unique_ptr<testing::PtySession> start(std::vector<std::string> args) {
    testing::PtyOptions options;
    options.binary = QINGHE_ACCOUNTS_BINARY;
    options.args = std::move(args);
    options.workdir = dir.path().string();
    return std::make_unique<testing::PtySession>(options);
  }
};

TEST_F(AccountsToolAtTerminal, PasswordIsAskedTwiceWithEchoOffAndNeverShown) {
  writeFile(table, "# 表\n");
  auto session = start({"add", "钱七", "高中"});
  ASSERT_TRUE(session->waitFor("请输入钱七的新密码: ")) << session->screen();
  // Checked once the prompt is on the screen: echo must be off by then, or quick typing would
  // become visible.
  EXPECT_TRUE(testing::isEchoOff(session->mode()));
  session->type("Hidden42\n");
  ASSERT_TRUE(session->waitFor("请再次输入钱七的新密码: ")) << session->screen();
  EXPECT_TRUE(testing::isEchoOff(session->mode()));
  session->type("Hidden42\n");
  const testing::PtyExit ended = session->waitForExit();
  EXPECT_EQ(ended.exitCode, 0) << session->screen();
  EXPECT_EQ(session->screen().find("Hidden42"), std::string::npos) << session->screen();
  // With echo off the Enter key does not show either, so the line break after each prompt has to
  // come from the tool itself.
  EXPECT_NE(session->screen().find("请输入钱七的新密码: \n请再次输入钱七的新密码: \n"), std::string::npos)
      << session->screen();
  // The terminal outlives the tool, so the mode is read after the exit: the shell of a real user
  // would get it in this state.
  EXPECT_TRUE(testing::isNormalMode(session->mode()));
  const AccountTableParse parsed = parseAccountTable(readFile(table));
  ASSERT_EQ(parsed.accounts.size(), 1U);
  EXPECT_TRUE(verifyPassword("Hidden42", parsed.accounts[0].password));
}

// Two entries that differ, or a refused password, ask again; the third miss ends it.
TEST_F(AccountsToolAtTerminal, MistypedEntriesAreAskedAgainThreeTimes) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> tries;  // first and second entry; null: refused at once
    int exitCode;
  };
  // In the second case 947 is refused as soon as it is typed, so no second prompt follows. The
  // last case mixes the kinds of miss, difference, refusal, difference, and shows that they share
  // one count. It ends on a difference, and that is the message looked for below.
  const std::vector<Case> cases{
      {"MatchesOnTheSecondTry", {{"Hidden42", "Hidden43"}, {"Hidden42", "Hidden42"}}, 0},
      {"RefusedThenMatches", {{"947", nullptr}, {"Hidden42", "Hidden42"}}, 0},
      {"ThreeMisses", {{"Hidden42", "Hidden43"}, {"short", nullptr}, {"Hidden42", "Hidden44"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, because a successful one leaves 钱七 in the table and the next
    // add would be refused at once.
    writeFile(table, "# 表\n");
    auto session = start({"add", "钱七", "高中"});
    // Each wait finds the next prompt after the one found before.
    for (const auto& [first, second] : c.tries) {
      ASSERT_TRUE(session->waitFor("请输入钱七的新密码: ")) << session->screen();
      session->type(std::string(first) + "\n");
      // After a refused password the tool goes back to the first prompt, which the next round
      // waits for.
      if (second == nullptr) continue;
      ASSERT_TRUE(session->waitFor("请再次输入钱七的新密码: ")) << session->screen();
      session->type(std::string(second) + "\n");
    }
    EXPECT_EQ(session->waitForExit().exitCode, c.exitCode) << session->screen();
    EXPECT_TRUE(testing::isNormalMode(session->mode()));
    const AccountTableParse parsed = parseAccountTable(readFile(table));
    if (c.exitCode == 0) {
      ASSERT_EQ(parsed.accounts.size(), 1U);
      EXPECT_TRUE(verifyPassword("Hidden42", parsed.accounts[0].password));
    } else {
      EXPECT_NE(session->screen().find("两次输入的密码不一致，没有改动"), std::string::npos) << session->screen();
      EXPECT_EQ(readFile(table), "# 表\n");
    }
  }
}

TEST_F(AccountsToolAtTerminal, InterruptDuringHiddenEntryRestoresTheTerminal) {
  writeFile(table, "甲 小学 " + hash() + "\n");
  const std::string content = readFile(table);
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    auto session = start({"passwd", "甲"});
    ASSERT_TRUE(session->waitFor("请输入甲的新密码: "));
    // Without this check a terminal whose echo was never turned off would pass the test of the
    // restored mode below.
    ASSERT_TRUE(testing::isEchoOff(session->mode()));
    // No Enter follows, so the tool is still reading the hidden line when the signal arrives.
    session->type("half");
    session->sendSignal(signalNumber);
    const testing::PtyExit ended = session->waitForExit();
    // Ending by the signal itself, not by an exit code, lets a calling shell or script see that
    // the tool was interrupted.
    EXPECT_EQ(ended.signal, signalNumber) << "the program ends by the signal, as without the handler";
    EXPECT_TRUE(testing::isNormalMode(session->mode()));
    EXPECT_EQ(readFile(table), content);
  }
}

// Started to ignore hang-ups (as nohup or a shell's trap does), the tool keeps
// ignoring them while it hides the entry, and finishes its work.
TEST_F(AccountsToolAtTerminal, AnIgnoredHangUpStaysIgnoredDuringHiddenEntry) {
  writeFile(table, "甲 小学 " + hash() + "\n");
  testing::PtyOptions options;
  options.binary = "/bin/bash";
  // After -c and its script, bash takes the next word as $0, here the path of the tool. An ignored
  // signal stays ignored across exec, and exec keeps the process, so the signal sent below reaches
  // the tool and not a shell around it.
  options.args = {"-c", "trap '' HUP; exec \"$0\" passwd 甲", QINGHE_ACCOUNTS_BINARY};
  options.workdir = dir.path().string();
  testing::PtySession session(options);
  ASSERT_TRUE(session.waitFor("请输入甲的新密码: ")) << session.screen();
  // Sent while the tool is hiding the entry, the time in which the previous test shows it reacting
  // to signals. Here it must go on to the second prompt as if nothing had happened.
  session.sendSignal(SIGHUP);
  session.type("Hidden42\n");
  ASSERT_TRUE(session.waitFor("请再次输入甲的新密码: ")) << session.screen();
  session.type("Hidden42\n");
  const testing::PtyExit ended = session.waitForExit();
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.exitCode, 0) << session.screen();
  EXPECT_TRUE(verifyPassword("Hidden42", parseAccountTable(readFile(table)).accounts.at(0).password));
}

}  // namespace
}  // namespace qinghe
