// Which papers qinghe-print takes when it is started without one named, and
// what a start from the desktop adds: whose paper in a data folder of several
// teachers, and the key of papers dropped on the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory_file_system.h"
#include "platform/status.h"
#include "print/print_tool.h"

namespace qinghe {
namespace {

using platform::Durability;
using platform::FileAccess;

// Two teachers are counted although the fixture makes four folders. For 张三1, which has papers of
// 03-01 and 03-07, the time shown is that of the later one.
constexpr const char* LISTING =
    "数据文件夹里有2位老师的试卷，要打印哪一位老师的最新试卷？\n"
    "  1. 张三1（最新的试卷 2024-03-07 09:05:02）\n"
    "  2. 李四1（最新的试卷 2024-03-06 23:59:59）\n";
// There is no line break at the end because the answer is typed on the same line. When the input
// ends instead, the tool has to write the "\n" itself before its last message, as two of the cases
// below expect.
constexpr const char* PROMPT = "请输入老师的序号（直接回车取消）：";
constexpr const char* ASKED_AGAIN = "没有这个序号，请输入 1 到 2 之间的数字\n";
constexpr const char* CANCELLED =
    "qinghe-print: 没有打印试卷；要打印某位老师的最新试卷，请给出老师的文件夹，例如 qinghe-print 张三1\n";

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
  std::string unread;  // what was typed and not read
  std::vector<std::string> opened;
};

// A data folder (the working folder of a memory file system) of two teachers
// whose newest papers are not of the same day, beside a folder of notes and a
// hidden folder, which hold no teacher's papers.
class PrintChoiceTest : public ::testing::Test {
 protected:
  // Also called by hand between the cases of a table, after memory_ has been cleared, so it must
  // need nothing but an empty file system.
  void SetUp() override {
    for (const char* folder : {"张三1", "李四1", "打印", ".old"}) ASSERT_TRUE(memory_.createDirectory(folder).ok());
    // The paper in the hidden folder is dated 2030, later than the teachers' papers, so it would
    // show up in the listing or be printed if hidden folders were looked in.
    for (const char* paper : {"张三1/2024-03-01-08-00-00.txt", "张三1/2024-03-07-09-05-02.txt",
                              "李四1/2024-03-06-23-59-59.txt", ".old/2030-01-01-00-00-00.txt"}) {
      write(paper, "1. 7 + 42\n\n2. 15 * 3");
    }
    // The content would pass as a question; the name is no time, and the folder must not be listed
    // as a teacher's.
    write("打印/notes.txt", "1. 1 + 1");
  }

  // A fatal assertion needs a function returning void, and it leaves only this function: the
  // calling test goes on after a failed write.
  void write(const std::string& path, const std::string& content) {
    ASSERT_TRUE(memory_.writeNewFile(path, content, FileAccess::Default, Durability::Volatile).ok()) << path;
  }

  // Runs the tool in the data folder with `typed` on its input.
  ToolRun print(const std::vector<std::string>& args, const std::string& typed, const PrintStart& start) {
    ToolRun run;
    std::istringstream in(typed);
    std::ostringstream out;
    std::ostringstream err;
    // The opener only notes the path and reports success, so no browser is started.
    run.status = runPrintTool(
        memory_, args, in, out, err,
        [&](const std::string& path) {
          run.opened.push_back(path);
          return platform::Status();
        },
        start);
    run.out = out.str();
    run.err = err.str();
    // The end is tested first because tellg gives -1 on a stream that has failed, and substr would
    // throw on that value as an offset. With "\n2\n" and one line read the offset is 1, which
    // leaves "2\n".
    run.unread = in.eof() ? "" : typed.substr(static_cast<std::size_t>(in.tellg()));
    return run;
  }

  // The pages in a teacher's folder.
  std::vector<std::string> pagesIn(const std::string& folder) {
    std::vector<std::string> names;
    EXPECT_TRUE(memory_.getFilesInDirectory(folder, &names).ok());
    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".html"); });
    // Sorted so that the expected lists don't depend on the order of the listing. "-" comes before
    // "." in ASCII, so a key "…-答案.html" stands before its page "….html".
    std::sort(names.begin(), names.end());
    return names;
  }

  platform::MemoryFileSystem memory_;
};

constexpr PrintStart AT_A_TERMINAL{.fromDesktop = false, .mayAsk = true};
// Differs from a terminal in mayAsk alone; with it false the tool must leave its input untouched.
constexpr PrintStart IN_A_SCRIPT{.fromDesktop = false, .mayAsk = false};
constexpr PrintStart FROM_THE_DESKTOP{.fromDesktop = true, .mayAsk = true};

TEST_F(PrintChoiceTest, SeveralTeachersAreListedAndTheOneChosenIsPrinted) {
  const ToolRun run = print({}, "2\n", AT_A_TERMINAL);
  EXPECT_EQ(run.status, 0) << run.err;
  // The question goes to the error stream, which leaves the names of the pages made alone on the
  // output.
  EXPECT_EQ(run.err, std::string(LISTING) + PROMPT);
  EXPECT_EQ(run.out, "已生成: 李四1/2024-03-06-23-59-59.html\n") << "the newest paper of the teacher chosen";
  EXPECT_EQ(pagesIn("李四1"), std::vector<std::string>{"2024-03-06-23-59-59.html"});
  EXPECT_TRUE(pagesIn("张三1").empty()) << "not the paper saved last";
}

TEST_F(PrintChoiceTest, AnswersAreReadLineByLine) {
  // What one bad answer adds. The third bad answer ends the run without another prompt, so three
  // of them give this text twice and then CANCELLED. The long number in that case is more than a
  // signed 64-bit integer holds and must count as a bad answer too.
  const std::string again = std::string(ASKED_AGAIN) + PROMPT;
  const struct {
    const char* name;
    std::string typed;
    int status;
    const char* printed;  // the page written, or nothing
    std::string after;    // what follows the listing and the first prompt
    const char* unread;
  } cases[] = {
      {"the first", "1\n", 0, "张三1/2024-03-07-09-05-02.html", "", ""},
      {"blanks and a console's carriage return", " 2 \r\n", 0, "李四1/2024-03-06-23-59-59.html", "", ""},
      {"a wrong number and a word, then a right one", "3\n第一\n2\n", 0, "李四1/2024-03-06-23-59-59.html",
       again + again, ""},
      {"an empty line cancels", "\n2\n", 1, nullptr, CANCELLED, "2\n"},
      {"the end of the input cancels", "", 1, nullptr, std::string("\n") + CANCELLED, ""},
      {"the end of the input after a bad answer", "0", 1, nullptr, again + "\n" + CANCELLED, ""},
      {"three bad answers, and the fourth is not read", "0\n-1\n12345678901234567890\n1\n", 1, nullptr,
       again + again + CANCELLED, "1\n"},
  };
  for (const auto& c : cases) {
    // The fixture is set up once for the whole test, so each case rebuilds the folder; otherwise
    // the pages of the first cases would still be there when a cancelled one expects none.
    memory_.clear();
    SetUp();
    const ToolRun run = print({}, c.typed, AT_A_TERMINAL);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.err, std::string(LISTING) + PROMPT + c.after) << c.name;
    EXPECT_EQ(run.out, c.printed == nullptr ? "" : "已生成: " + std::string(c.printed) + "\n") << c.name;
    EXPECT_EQ(run.unread, c.unread) << c.name;
    if (c.printed == nullptr) {
      EXPECT_TRUE(pagesIn("张三1").empty() && pagesIn("李四1").empty()) << c.name;
      EXPECT_TRUE(run.opened.empty()) << c.name;
    }
  }
}

TEST_F(PrintChoiceTest, WithoutSomebodyToAnswerTheTeachersAreNamedAndNothingIsPrinted) {
  // --open is given to show that it opens nothing when no page was made.
  const ToolRun run = print({"--open"}, "1\n", IN_A_SCRIPT);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "qinghe-print: 数据文件夹里有几位老师的试卷：张三1、李四1；请给出老师的文件夹，例如 qinghe-print 张三1\n");
  EXPECT_EQ(run.unread, "1\n") << "the input is not read";
  EXPECT_TRUE(pagesIn("张三1").empty() && pagesIn("李四1").empty());
  EXPECT_TRUE(run.opened.empty());

  // A teacher named needs no answer, from any start.
  for (const PrintStart& start : {AT_A_TERMINAL, IN_A_SCRIPT}) {
    // Had the tool asked, the waiting "1" would have chosen 张三1, so both the page named and the
    // unread input show that it didn't.
    const ToolRun named = print({"李四1"}, "1\n", start);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "已生成: 李四1/2024-03-06-23-59-59.html\n");
    EXPECT_EQ(named.unread, "1\n");
  }
}

TEST_F(PrintChoiceTest, TheOnlyTeachersPaperIsTakenWithoutAQuestion) {
  // Leaves 张三1 as the one folder with papers, so there is nothing to choose between. The second
  // pass of the loop replaces the page of the first, which is allowed for the same paper.
  ASSERT_TRUE(memory_.removeFile("李四1/2024-03-06-23-59-59.txt").ok());
  // Pages are no papers: the folder of a teacher who printed before counts as empty.
  write("李四1/2024-03-06-23-59-59.html", "<html>");
  for (const PrintStart& start : {AT_A_TERMINAL, IN_A_SCRIPT}) {
    const ToolRun run = print({}, "2\n", start);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "已生成: 张三1/2024-03-07-09-05-02.html\n");
    EXPECT_EQ(run.unread, "2\n");
  }
}

TEST_F(PrintChoiceTest, PapersDroppedOnTheProgramGetTheirKeys) {
  const std::string page = "2024-03-07-09-05-02.html";
  const std::string key = "2024-03-07-09-05-02-答案.html";
  // The key is added when the start is from the desktop and a paper or folder is named; the
  // shortcut, which passes only --open, gets the page alone. At a terminal it takes --answers.
  const struct {
    const char* name;
    std::vector<std::string> args;
    PrintStart start;
    std::vector<std::string> pages;
    bool opened;
  } cases[] = {
      {"a paper dropped", {"张三1/2024-03-07-09-05-02.txt"}, FROM_THE_DESKTOP, {key, page}, true},
      {"a teacher's folder dropped", {"张三1"}, FROM_THE_DESKTOP, {key, page}, true},
      {"the shortcut, which names no paper", {"--open"}, FROM_THE_DESKTOP, {page}, true},
      {"a paper named at a terminal", {"张三1/2024-03-07-09-05-02.txt"}, AT_A_TERMINAL, {page}, false},
      {"--answers at a terminal", {"--answers", "张三1"}, AT_A_TERMINAL, {key, page}, false},
  };
  // With one teacher left the shortcut's case needs no answer, which matters because the cases
  // type nothing.
  ASSERT_TRUE(memory_.removeFile("李四1/2024-03-06-23-59-59.txt").ok());
  for (const auto& c : cases) {
    // Pages of the previous case are removed, so the list compared below holds just what this run
    // wrote.
    for (const std::string& name : pagesIn("张三1")) ASSERT_TRUE(memory_.removeFile("张三1/" + name).ok());
    const ToolRun run = print(c.args, "", c.start);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    EXPECT_EQ(pagesIn("张三1"), c.pages) << c.name;
    // Where a key was made as well, the page is still the one thing opened.
    EXPECT_EQ(run.opened, c.opened ? std::vector<std::string>{"张三1/" + page} : std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
}  // namespace qinghe
