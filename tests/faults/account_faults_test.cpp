// The account table under faults, with the real program: every kind of bad
// line, CRLF line breaks, a byte-order mark, and a table that cannot be read.
// Each bad line is reported before the banner and skipped; the good lines
// still log in; nothing hangs and the table is never replaced.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/account_table.h"
#include "accounts/account_texts.h"
#include "support/account_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/transcript.h"
#include "support/unprivileged.h"

namespace qinghe::testing {
namespace {

namespace fs = std::filesystem;

struct TableLine {
  std::string text;
  std::optional<AccountLineProblem> problem;
  std::size_t earlierLine = 0;
};

TEST(AccountFaults, BadLinesAreReportedAndSkippedInEveryLineBreakStyle) {
  const std::string& stored = storedDefaultPassword();
  const std::vector<TableLine> lines = {
      {"# teachers of the school", std::nullopt},
      {"", std::nullopt},
      {"张三1 小学 " + stored, std::nullopt},
      {"李四1 初中", AccountLineProblem::FieldCount},
      {"李四2 初中 " + stored + " extra", AccountLineProblem::FieldCount},
      {"bad/name 初中 " + stored, AccountLineProblem::BadUserName},
      {".. 初中 " + stored, AccountLineProblem::BadUserName},
      {"李四3 大学 " + stored, AccountLineProblem::UnknownLevel},
      {"王五1 高中 947", AccountLineProblem::BadStoredPassword},
      {"王五3 高中 $y$j9T$salt", AccountLineProblem::BadStoredPassword},
      {"\t王五2\t高中  " + stored + " ", std::nullopt},
      // A Windows file server could not hold these folders, or would give
      // both Tom lines one folder; the rule is the same on every platform.
      {"CON 初中 " + stored, AccountLineProblem::BadUserName},
      {"a:b 初中 " + stored, AccountLineProblem::BadUserName},
      {"Tom 初中 " + stored, std::nullopt},
      {"TOM 初中 " + stored, AccountLineProblem::NameDiffersOnlyInCase, 14},
  };
  const struct {
    const char* name;
    std::string start;
    std::string lineBreak;
  } styles[] = {{"LF", "", "\n"}, {"CRLF", "", "\r\n"}, {"BOM and CRLF", "\xEF\xBB\xBF", "\r\n"}};

  for (const auto& style : styles) {
    SCOPED_TRACE(style.name);
    TempDir dir;
    std::string content = style.start;
    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      content += lines[i].text + style.lineBreak;
      if (lines[i].problem) expected += describeProblem({i + 1, *lines[i].problem, lines[i].earlierLine}) + "\n";
    }
    writeFile(dir.path() / ACCOUNT_TABLE_FILE, content);

    const ProgramResult result = runProgram(
        programIn(dir.path().string(), "张三1 947\n-1\n王五1 947\n李四1 947\nCON 947\nTOM 947\n王五2 947\n-1\n"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.substr(0, expected.size() + BANNER.size()), expected + BANNER);
    EXPECT_EQ(occurrences(result.out, loginSuccess("小学")), 1) << result.out;
    EXPECT_EQ(occurrences(result.out, loginSuccess("高中")), 1) << result.out;
    EXPECT_EQ(occurrences(result.out, LOGIN_FAILURE), 4) << result.out;
    EXPECT_EQ(readFile(dir.path() / ACCOUNT_TABLE_FILE), content) << "the table must never be rewritten";
    EXPECT_TRUE(fs::is_directory(dir.path() / "王五2"));
    for (const char* skipped : {"李四3", "CON", "a:b", "TOM"}) {
      EXPECT_FALSE(fs::exists(dir.path() / skipped)) << skipped << ": a skipped line gets no folder";
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "Tom"));
  }
}

// The kinds of table that cannot be read are told apart by the unit tests of
// the table; here the real program meets the two that a naive start-up gets
// wrong: a pipe, which blocks an open that waits for a writer, and a file
// without read permission, which is no missing file to write the defaults over.
struct UnreadableTable {
  const char* name;
  void (*make)(const fs::path& table);
  bool unprivileged;
};

void PrintTo(const UnreadableTable& table, std::ostream* out) { *out << table.name; }

class UnreadableTableAtStart : public ::testing::TestWithParam<UnreadableTable> {};

TEST_P(UnreadableTableAtStart, IsReportedAndLetsNobodyIn) {
  if (GetParam().unprivileged && !canRunUnprivileged()) GTEST_SKIP() << "root, and cannot become nobody";
  TempDir dir;
  // The unprivileged program could write in its folder as its owner would.
  // (A folder of another user is no place for root's table.)
  if (GetParam().unprivileged) handToUnprivileged(dir.path());
  const fs::path table = dir.path() / ACCOUNT_TABLE_FILE;
  GetParam().make(table);
  const fs::file_status before = fs::status(table);

  ProgramOptions options = programIn(dir.path().string(), "张三1 947\n");
  options.timeoutSeconds = 20;
  const TempDir programDir;
  if (GetParam().unprivileged) {
    options.binary = unprivilegedCopyOf(QINGHE_BINARY, programDir.path());
    options.inChild = dropRootInChild;
  }
  const ProgramResult result = runProgram(options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  const std::size_t banner = result.out.find(BANNER);
  ASSERT_NE(banner, std::string::npos) << result.out;
  EXPECT_GT(banner, 0u) << "a message must come before the banner";
  EXPECT_EQ(result.out.find('\n'), banner - 1) << "the message is one line";
  EXPECT_NE(result.out.find("无法读取账户表"), std::string::npos) << result.out;
  EXPECT_EQ(occurrences(result.out, LOGIN_FAILURE), 1) << "the default password must not open the door";
  EXPECT_EQ(fs::status(table).type(), before.type()) << "the table must not be replaced";
  EXPECT_EQ(fs::status(table).permissions(), before.permissions()) << "the table must not be replaced";
  EXPECT_EQ(entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE}) << "nothing may be written";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadableTableAtStart,
    ::testing::Values(UnreadableTable{"NamedPipeNobodyWrites",
                                      [](const fs::path& table) { ASSERT_EQ(mkfifo(table.c_str(), 0600), 0); }, false},
                      UnreadableTable{"FileWithoutReadPermission",
                                      [](const fs::path& table) {
                                        writeAccountTable(table.parent_path(), oneAccountPerLevel());
                                        fs::permissions(table, fs::perms::none);
                                      },
                                      true}),
    [](const ::testing::TestParamInfo<UnreadableTable>& table) { return std::string(table.param.name); });

// Tables that Notepad wrote in another encoding, and tables that others may
// change: one line says why and how to fix it, in place of a reason for
// every line, and nobody logs in, also not with the default password.
struct RefusedTable {
  const char* name;
  AccountTableRefusal refusal;
  std::string (*content)();
  mode_t fileMode;
  mode_t folderMode;
};

void PrintTo(const RefusedTable& table, std::ostream* out) { *out << table.name; }

// The default table in UTF-16 with its mark, as Notepad saves "Unicode"
// (little-endian) or "Unicode big endian". The table holds only characters of
// up to three UTF-8 bytes, each one UTF-16 code unit.
std::string defaultTableInUtf16(bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  const std::string_view utf8 = defaultAccountTableContent();
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    unsigned unit = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (std::size_t i = 1; i < length; ++i) unit = (unit << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    at += length;
  }
  return bytes;
}

class RefusedTableAtStart : public ::testing::TestWithParam<RefusedTable> {};

TEST_P(RefusedTableAtStart, GivesOneMessageAndLetsNobodyIn) {
  const RefusedTable& refused = GetParam();
  TempDir dir;
  const fs::path table = dir.path() / ACCOUNT_TABLE_FILE;
  const std::string content = refused.content();
  writeFile(table, content);
  ASSERT_EQ(chmod(table.c_str(), refused.fileMode), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), refused.folderMode), 0);
  const ProgramResult result = runProgram(programIn(dir.path().string(), "张三1 947\nzhang 947\n"));
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(result.exitCode, 0);
  const std::string message = describeRefusal(ACCOUNT_TABLE_FILE, refused.refusal) + "，本次没有可用的账户\n";
  EXPECT_EQ(result.out.substr(0, message.size() + BANNER.size()), message + BANNER) << result.out;
  EXPECT_EQ(occurrences(result.out, LOGIN_FAILURE), 2) << result.out;
  EXPECT_EQ(readFile(table), content);
  EXPECT_EQ(entryNames(dir.path()), std::vector<std::string>{ACCOUNT_TABLE_FILE}) << "no folder, nothing written";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedTableAtStart,
    ::testing::Values(RefusedTable{"Utf16LittleEndian", AccountTableRefusal::Utf16LittleEndian,
                                   [] { return defaultTableInUtf16(true); }, 0600, 0700},
                      RefusedTable{"Utf16BigEndian", AccountTableRefusal::Utf16BigEndian,
                                   [] { return defaultTableInUtf16(false); }, 0600, 0700},
                      // 张三1 小学 in GBK, then a line of ASCII that alone would do.
                      RefusedTable{"Gbk", AccountTableRefusal::NotUtf8,
                                   [] {
                                     return "\xD5\xC5\xC8\xFD"
                                            "1 \xD0\xA1\xD1\xA7 " +
                                            storedDefaultPassword() + "\r\nzhang 小学 " + storedDefaultPassword() +
                                            "\r\n";
                                   },
                                   0600, 0700},
                      RefusedTable{"WritableByAll", AccountTableRefusal::WritableByOthers,
                                   [] { return std::string(defaultAccountTableContent()); }, 0666, 0700},
                      RefusedTable{"InAFolderTheGroupMayWrite", AccountTableRefusal::FolderWritableByOthers,
                                   [] { return std::string(defaultAccountTableContent()); }, 0600, 0770}),
    [](const ::testing::TestParamInfo<RefusedTable>& table) { return std::string(table.param.name); });

}  // namespace
}  // namespace qinghe::testing
