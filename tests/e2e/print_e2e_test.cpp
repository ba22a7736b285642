// The real qinghe-print on papers that the real qinghe program saved: pages
// beside the papers, the answer key, the newest paper, whose paper when none
// is named, errors and their exit status, and opening the page through xdg-open.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/level_papers.h"
#include "support/paper_files.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace qinghe {
namespace {

namespace fs = std::filesystem;
using testing::folderContents;
using testing::ProgramOptions;
using testing::ProgramResult;
using testing::PtyOptions;
using testing::PtySession;
using testing::questionsOf;
using testing::readFile;
using testing::shownOnPage;
using testing::TempDir;
using testing::writeFile;

// A question as its page's HTML holds it: the school signs, and each √ with
// its number under a bar.
std::string shownInHtml(const std::string& question) {
  const std::string shown = shownOnPage(question);
  std::string html;
  for (std::size_t i = 0; i < shown.size();) {
    // √ takes three bytes in UTF-8, so the comparison and the skip past it both count 3. In "√16 +
    // 2" the digit scan stops at the space: "16" goes into the radicand span and copying resumes
    // at the space.
    if (shown.compare(i, 3, "√") == 0) {
      std::size_t end = i + 3;
      while (end < shown.size() && std::isdigit(static_cast<unsigned char>(shown[end]))) ++end;
      html += "<span class=\"root\">√<span class=\"radicand\">" + shown.substr(i + 3, end - i - 3) + "</span></span>";
      i = end;
    } else {
      // Copying byte by byte keeps × and ÷ whole, because the later bytes of a UTF-8 character can
      // never match the first byte of √.
      html += shown[i++];
    }
  }
  return html;
}

// Runs the tool with `workdir` as its current folder and nothing on standard input, so the
// relative paths in `args`, and those in the messages the tests expect, start at `workdir`.
ProgramResult print(const fs::path& workdir, std::vector<std::string> args) {
  ProgramOptions options = testing::programIn(workdir.string(), "");
  options.binary = QINGHE_PRINT_BINARY;
  options.args = std::move(args);
  return testing::runProgram(options);
}

TEST(PrintEndToEnd, HelpVersionAndBadWordsTouchNothing) {
  // `out` is compared as a prefix, which leaves the minor version and the rest of the help text
  // free to change, while `err` must match in full. The row with --folder would leave 数据 behind if
  // the tool made the folder before it answered --help.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--help"}, 0, "用法: qinghe-print", ""},
      {{"--folder", "数据", "--help"}, 0, "用法: qinghe-print [--folder 文件夹 | --documents-folder]", ""},
      {{"--version"}, 0, "qinghe-print 1.", ""},
      {{"--verbose"}, 2, "", "qinghe-print: 不认识的参数“--verbose”；用法见 qinghe-print --help\n"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so the check for emptiness below judges this run alone.
    TempDir dir;
    const ProgramResult result = print(dir.path(), c.args);
    EXPECT_EQ(result.exitCode, c.status) << c.args[0];
    EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(PrintEndToEnd, EveryLevelGetsItsPageAndKeyBesideThePaperWhichStaysAsItWas) {
  TempDir dir;
  const std::map<std::string, fs::path> papers = testing::writeLevelPapers(dir.path(), 30);
  std::map<std::string, std::string> before;
  // The bytes must be taken before the tool runs, or the comparison below could not show a paper
  // it had rewritten.
  for (const auto& [level, paper] : papers) before[level] = readFile(paper);

  // Both ways to name a paper are mixed here: the first word is the file itself, the other two are
  // teachers' folders, each of which holds a single paper.
  const std::vector<std::string> args = {"--answers", "张三1/2024-03-07-09-05-02.txt", "李四1", "王五1"};
  const ProgramResult result = print(dir.path(), args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "已生成: 张三1/2024-03-07-09-05-02.html\n已生成: 张三1/2024-03-07-09-05-02-答案.html\n"
            "已生成: 李四1/2024-03-07-09-05-02.html\n已生成: 李四1/2024-03-07-09-05-02-答案.html\n"
            "已生成: 王五1/2024-03-07-09-05-02.html\n已生成: 王五1/2024-03-07-09-05-02-答案.html\n");
  for (const auto& [level, paper] : papers) {
    EXPECT_EQ(readFile(paper), before[level]) << level;
    // The expected names stand in byte order: '-' (0x2D) comes before '.' (0x2E), so the key
    // precedes the page. The full list also catches a temporary file left behind.
    EXPECT_EQ(testing::paperFolderEntries(paper.parent_path()),
              (std::vector<std::string>{"2024-03-07-09-05-02-答案.html", "2024-03-07-09-05-02.html",
                                        "2024-03-07-09-05-02.txt"}));
    // replace_extension changes the path it is called on, so it works on a copy and `paper` keeps
    // its .txt name.
    const std::string page = readFile(fs::path(paper).replace_extension(".html"));
    EXPECT_NE(page.find("<h1>" + level + "数学练习</h1>"), std::string::npos) << level;
    const std::vector<std::string> questions = questionsOf(paper);
    ASSERT_EQ(questions.size(), 30u);
    for (const std::string& question : questions) {
      // The search includes the opening and closing tags, so a question that is merely the
      // beginning of a longer one does not count as found.
      EXPECT_NE(page.find("<span class=\"question\">" + shownInHtml(question) + "</span>"), std::string::npos)
          << question;
    }
  }
  // A second run renders the same pages again and replaces them: same bytes.
  std::map<std::string, std::string> pages = folderContents(dir.path() / "王五1");
  const ProgramResult again = print(dir.path(), args);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // The maps hold names as well as contents, so an extra file under a new name would fail here
  // too.
  EXPECT_EQ(folderContents(dir.path() / "王五1"), pages);
}

// Whose paper, when none is named in a data folder of three teachers: asked at
// a terminal, and never guessed through a pipe, where nobody can answer.
TEST(PrintEndToEnd, WithoutAPaperNamedSeveralTeachersAreAskedAtATerminalAndNamedToAScript) {
  TempDir dir;
  testing::writeLevelPapers(dir.path(), 30);
  // Walks the whole tree afresh at each call and gives the pages found at that moment, as paths
  // relative to the data folder.
  const auto pages = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (entry.path().extension() == ".html") found.push_back(fs::relative(entry.path(), dir.path()).string());
    }
    return found;
  };

  // Standard input is empty here, and --open must not get as far as making a page.
  const ProgramResult piped = print(dir.path(), {"--open"});
  EXPECT_EQ(piped.exitCode, 1);
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err,
            "qinghe-print: 数据文件夹里有几位老师的试卷：张三1、李四1、王五1；请给出老师的文件夹，例如 qinghe-print "
            "张三1\n");
  EXPECT_TRUE(pages().empty());

  // The order of the cases matters: they share one folder, and a page made by the choice of a
  // teacher stays there. The cancelled case expects no page at all, so it has to run first.
  const struct {
    const char* name;
    const char* typed;
    int status;
    const char* shown;
    std::vector<std::string> pages;
  } cases[] = {
      {"cancelled",
       "\n",
       1,
       "qinghe-print: 没有打印试卷；要打印某位老师的最新试卷，请给出老师的文件夹，例如 qinghe-print 张三1\n",
       {}},
      {"the third chosen", "3\n", 0, "已生成: 王五1/2024-03-07-09-05-02.html\n", {"王五1/2024-03-07-09-05-02.html"}},
  };
  for (const auto& c : cases) {
    PtyOptions options;
    options.binary = QINGHE_PRINT_BINARY;
    options.workdir = dir.path().string();
    PtySession session(options);
    ASSERT_TRUE(session.waitFor("  3. 王五1（最新的试卷 2024-03-07 09:05:02）\n")) << c.name << "\n"
                                                                                   << session.screen();
    // The answer is typed once the question stands at the end of the screen, so it is given to the
    // menu and not typed ahead of it.
    ASSERT_TRUE(session.waitForScreenEnd("请输入老师的序号（直接回车取消）：")) << c.name << "\n" << session.screen();
    session.type(c.typed);
    EXPECT_TRUE(session.waitFor(c.shown)) << c.name << "\n" << session.screen();
    // The pages are listed after the program has ended, when it can no longer add one.
    const testing::PtyExit exit = session.waitForExit();
    EXPECT_EQ(exit.exitCode, c.status) << c.name;
    EXPECT_EQ(pages(), c.pages) << c.name;
  }
}

TEST(PrintEndToEnd, BadInputEndsWithStatusOneAndAClearMessage) {
  TempDir dir;
  writeFile(dir.at("notes.txt"), "买菜\n");
  // Two bad papers in one run: the first error must not hide the second, and the messages come in
  // the order of the arguments.
  const ProgramResult result = print(dir.path(), {"missing.txt", "notes.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "qinghe-print: 找不到试卷“missing.txt”\n"
            "qinghe-print: “notes.txt”不是试卷（第1行不是“题号. 题目”的形式）\n");
  EXPECT_EQ(testing::entryNames(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST(PrintEndToEnd, AFolderWithoutWriteAccessIsReported) {
  // Root may write whatever the mode bits say, so the refusal can be seen only when the tool runs
  // as another user.
  if (!testing::canRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  TempDir dir;
  testing::handToUnprivileged(dir.path());
  const std::string binary = testing::unprivilegedCopyOf(QINGHE_PRINT_BINARY, dir.path());
  // The teacher's folder can be read but not written by the user that runs it.
  fs::create_directory(dir.path() / "张三1");
  // The paper is written before the mode becomes 0555, since adding a file to a folder needs write
  // access to it.
  writeFile(dir.at("张三1/2024-03-07-09-05-02.txt"), "1. 1 + 1");
  ::chmod(dir.at("张三1").c_str(), 0555);
  ProgramOptions options = testing::programIn(dir.path().string(), "");
  options.binary = binary;
  options.args = {"张三1"};
  // Rights are dropped in the child alone, so the test keeps its own for the checks and for
  // removing the folder.
  options.inChild = testing::dropRootInChild;
  const ProgramResult result = testing::runProgram(options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "qinghe-print: 无法写入“张三1/2024-03-07-09-05-02.html”（没有权限）\n");
  EXPECT_EQ(testing::entryNames(dir.path() / "张三1"), std::vector<std::string>{"2024-03-07-09-05-02.txt"});
}

// Sets PATH for the programs this test starts, and restores it.
class ScopedPath {
 public:
  // The old value is copied into `saved_` before setenv runs, as the pointer from getenv may not
  // outlive the change. A PATH that was unset is saved as an empty string.
  explicit ScopedPath(const std::string& path) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }
  // A copy would put the old PATH back a second time, possibly in the middle of another scope.
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string saved_;
};

TEST(PrintEndToEnd, OpenHandsTheAbsolutePathOfThePageToXdgOpen) {
  TempDir dir;
  fs::create_directory(dir.path() / "bin");
  // A stand-in for xdg-open that writes down the words it was given.
  writeFile(dir.at("bin/xdg-open"), "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > \"$(dirname \"$0\")/opened\"\n");
  fs::permissions(dir.path() / "bin/xdg-open", fs::perms::owner_all);
  // A name that a careless hand-over would take for an option.
  writeFile(dir.at("--help.txt"), "1. 1 + 1");
  ProgramOptions options = testing::programIn(dir.path().string(), "");
  options.binary = QINGHE_PRINT_BINARY;
  // Everything after "--" is a paper's name, so "--help.txt" is printed and not refused as an
  // unknown option.
  options.args = {"--open", "--", "--help.txt"};
  ProgramResult result;
  {
    const ScopedPath path(dir.at("bin") + ":/usr/bin:/bin");
    result = testing::runProgram(options);
  }
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // printf repeats its format for every argument, so a single bracketed line proves that one word
  // was handed over, and its leading slash keeps it from looking like an option.
  EXPECT_EQ(readFile(dir.at("bin/opened")), "[" + dir.at("--help.html") + "]\n");

  // The second run starts from the paper alone, as the first did.
  fs::remove(dir.path() / "--help.html");
  ProgramResult missing;
  {
    // PATH now names just a folder that does not exist, so the search for xdg-open finds nothing.
    const ScopedPath path(dir.at("nothing"));
    missing = testing::runProgram(options);
  }
  EXPECT_EQ(missing.exitCode, 1);
  // The message gives the page by its relative name, unlike the absolute path handed to xdg-open.
  EXPECT_EQ(missing.err, "qinghe-print: 无法用浏览器打开“--help.html”（没有找到 xdg-open）\n");
}

}  // namespace
}  // namespace qinghe
