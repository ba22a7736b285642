/*
 * Runs the print tool in real temporary folders and checks its exit status, its two output
 * streams, the files it leaves and the pages it asks to have opened. Most tests start from a
 * teacher's folder with one paper and go through a helper that calls the tool with string streams
 * and an opener that only records paths. A run may change the working folder of the whole process,
 * so the helper puts it back before it returns. The last tests call the finder of the newest paper
 * and the argument parser directly, without a run around them.
 */
#include "print/print_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "content/paper_record.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/temporary_files.h"
#include "platform/working_folder.h"
#include "print/page_html.h"
#include "support/temp_dir.h"
#include "platform/file_system.h"

namespace qinghe {
namespace {

// The tests work in real folders, on the OS's file system.
platform::FileSystem& disk = platform::osFileSystem();

namespace fs = std::filesystem;
using testing::folderContents;
using testing::readFile;
using testing::TempDir;
using testing::utf8Of;
using testing::writeFile;

// The second question is written with "*" and must appear on a page as "15 × 3"; several tests
// look for that text to tell a real page of this paper from other content.
constexpr const char* PAPER = "1. 7 + 42\n\n2. 15 * 3\n\n3. 8 / 2";

struct ToolRun {
  // A value that none of the tests expects, so a run that never set it can't pass.
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> opened;
};

// The working folder of the test, entered again when a run of the tool has
// entered its data folder.
class WorkingFolderScope {
 public:
  // Kept as an absolute path, since "." would mean the data folder once the tool has entered it.
  // The checks here and in the destructor are non-fatal ones because googletest's fatal assertions
  // can't be used in constructors or destructors.
  WorkingFolderScope() { EXPECT_TRUE(platform::absolutePath(".", &previous_).ok()); }
  ~WorkingFolderScope() { EXPECT_TRUE(platform::enterWorkingFolder(previous_).ok()); }
  WorkingFolderScope(const WorkingFolderScope&) = delete;
  WorkingFolderScope& operator=(const WorkingFolderScope&) = delete;

 private:
  std::string previous_;
};

// A run of the tool; `answers`, when given, is what is typed when it asks.
ToolRun print(const std::vector<std::string>& args, bool fromDesktop = false,
              platform::Status openResult = platform::Status(), const char* answers = nullptr) {
  // The working folder belongs to the process, not to the run. Without this a test using --folder
  // would leave later ones standing in a temporary folder that may be gone.
  const WorkingFolderScope stay;
  ToolRun run;
  // The one pointer sets both the input and mayAsk: null means nobody to ask and an empty input,
  // while "" would mean the tool may ask and finds the input at its end.
  std::istringstream in(answers == nullptr ? "" : answers);
  std::ostringstream out;
  std::ostringstream err;
  run.status = runPrintTool(
      disk, args, in, out, err,
      [&](const std::string& path) {
        run.opened.push_back(path);
        // The same result is given for every opening, which lets a test play a browser that can't
        // be started.
        return openResult;
      },
      PrintStart{.fromDesktop = fromDesktop, .mayAsk = answers != nullptr});
  run.out = out.str();
  run.err = err.str();
  return run;
}

// A path with "/" between all names: the tool joins names with "/", the
// temporary folders on Windows with "\\".
std::string slashed(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Nothing stays nothing, so a finder that found no paper can't compare equal to a path.
std::optional<std::string> slashed(const std::optional<std::string>& path) {
  if (!path.has_value()) return std::nullopt;
  return slashed(*path);
}

class PrintToolTest : public ::testing::Test {
 protected:
  // A teacher's folder with one paper in it.
  void SetUp() override {
    // The names here hold Chinese characters. They go through pathOf because std::filesystem on
    // Windows reads a plain char string in the system's code page and not as UTF-8.
    fs::create_directory(testing::pathOf(teacher()));
    writeFile(paper(), PAPER);
  }
  // These build the names the tool is expected to derive: the paper's name without ".txt", then
  // ".html" for the page or "-答案.html" for the key. They are joined with "/" as the tool does, so
  // its messages can be compared as they are.
  std::string teacher() const { return dir_.at("张三1"); }
  std::string paper() const { return teacher() + "/2024-03-07-09-05-02.txt"; }
  std::string page() const { return teacher() + "/2024-03-07-09-05-02.html"; }
  std::string key() const { return teacher() + "/2024-03-07-09-05-02-答案.html"; }

  TempDir dir_;
};

TEST_F(PrintToolTest, ThePageAndTheKeyAreWrittenBesideThePaper) {
  // Left by a run of this host that was killed while it wrote a page.
  writeFile(teacher() + "/" + platform::temporaryFileName("qinghe-page", platform::hostName(), 2147483000, 0), "<html");
  const ToolRun run = print({paper(), "--answers"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "已生成: " + page() + "\n已生成: " + key() + "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_NE(readFile(page()).find("15 × 3"), std::string::npos);
  EXPECT_NE(readFile(key()).find("答案"), std::string::npos);
  EXPECT_EQ(readFile(paper()), PAPER);
  // Comparing the whole folder, not just looking for the two new files, is what catches a leftover
  // temporary file or an extra one.
  EXPECT_EQ(testing::entryNames(testing::pathOf(teacher())),
            (std::vector<std::string>{"2024-03-07-09-05-02-答案.html", "2024-03-07-09-05-02.html",
                                      "2024-03-07-09-05-02.txt"}))
      << "no temporary file stays (an abandoned one neither), no other file is made";
  EXPECT_TRUE(run.opened.empty());
}

TEST_F(PrintToolTest, APageOfTheSamePaperIsReplacedAnyOtherFileIsKept) {
  // The name is right but the content lacks the tool's mark, so the run must fail and leave the
  // text as it was.
  writeFile(page(), "an old rendering");
  ASSERT_EQ(print({paper()}).status, 1) << "a file without the mark is no page of this paper";
  EXPECT_EQ(readFile(page()), "an old rendering");

  // The foreign file has to go first, or this run would be refused like the one before and there
  // would be no page or key to replace.
  fs::remove(testing::pathOf(page()));
  ASSERT_EQ(print({paper(), "--answers"}).status, 0);
  // The key of the same paper is replaced (here by a key in degrees).
  const ToolRun again = print({paper(), "--answers", "--degrees"});
  EXPECT_EQ(again.status, 0) << again.err;

  // A page of another paper of that name (here: other bytes) stays as it is.
  const std::string otherPaper = dir_.at("other/2024-03-07-09-05-02.txt");
  fs::create_directory(dir_.path() / "other");
  writeFile(otherPaper, "1. 1 + 1");
  // -o sends the page of the other paper into this teacher's folder, where the equal name makes
  // the two collide.
  const ToolRun other = print({otherPaper, "-o", teacher()});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("qinghe-print: “" + page() + "”已经存在，但不是这份试卷的网页，没有覆盖它"),
            std::string::npos)
      << other.err;
  EXPECT_NE(readFile(page()).find("15 × 3"), std::string::npos);

  fs::remove(testing::pathOf(page()));
  // A folder now stands where the page should go, and it stays there for the rest of this test.
  fs::create_directory(testing::pathOf(page()));
  EXPECT_EQ(print({paper()}).status, 1) << "a folder of the page's name is kept too";

  // A file far larger than any page is not read to find its mark, and stays.
  fs::remove(testing::pathOf(key()));
  testing::writeHugeFile(testing::pathOf(key()), "<html>");
  // The folder in place of the page is enough to make the status 1, so it is the message naming
  // the key that shows the huge file was refused on its own account.
  const ToolRun huge = print({paper(), "--answers"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.err.find("“" + key() + "”已经存在，但不是这份试卷的网页"), std::string::npos) << huge.err;
  EXPECT_EQ(fs::file_size(testing::pathOf(key())), testing::HUGE_FILE_BYTES);
}

TEST_F(PrintToolTest, BadInputIsReportedAndTheOtherPapersArePrinted) {
  writeFile(dir_.at("notes.txt"), "购物清单\n牛奶");
  // The question holds an escape byte that starts a terminal control sequence. The message
  // expected below shows "?" in its place, so text from a paper can't clear the screen of whoever
  // reads the error.
  writeFile(dir_.at("letters.txt"), "1. 7 + x\x1b[2J");
  fs::create_directory(dir_.path() / "empty");
  testing::writeHugeFile(dir_.path() / "huge.txt", "1. 1 + 1\n");
  // The good paper is given last, so its page proves that the run went on after five failures. The
  // status is still 1.
  const ToolRun run = print({dir_.at("missing.txt"), dir_.at("notes.txt"), dir_.at("letters.txt"), dir_.at("huge.txt"),
                             dir_.at("empty"), paper()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "已生成: " + page() + "\n");
  for (const std::string& message :
       {"找不到试卷“" + dir_.at("missing.txt") + "”",
        "“" + dir_.at("notes.txt") + "”不是试卷（第1行不是“题号. 题目”的形式）",
        "“" + dir_.at("letters.txt") + "”不是试卷（第1题不是算式：7 + x?[2J）",
        "“" + dir_.at("huge.txt") + "”不是试卷（文件太大）", "文件夹“" + dir_.at("empty") + "”里没有试卷"}) {
    EXPECT_NE(run.err.find("qinghe-print: " + message + "\n"), std::string::npos) << message << "\n" << run.err;
  }
  // The page went into the teacher's folder, so this one must hold the inputs and nothing more: no
  // page or temporary file for an input that failed.
  EXPECT_EQ(testing::entryNames(dir_.path()),
            (std::vector<std::string>{"empty", "huge.txt", "letters.txt", "notes.txt", "张三1"}));
}

TEST_F(PrintToolTest, ThePagesFollowTheRecordBesideThePaper) {
  const std::string high = teacher() + "/2024-03-07-09-05-03.txt";
  writeFile(high, "1. cos(90) + 1\n\n2. sin(30) * 2");
  // The questions as in the paper but without their numbers. The record and the paper code
  // expected on the pages are both made from this list.
  const std::vector<std::string> questions = {"cos(90) + 1", "sin(30) * 2"};
  PaperRecord record;
  record.options.degrees = true;
  record.set = std::string(64, 'a');
  record.version = 'B';
  record.versions = 2;
  ASSERT_TRUE(writePaperRecord(disk, teacher(), questions, record).ok());
  // --degrees is not given, so degrees on these pages can come only from the record.
  const ToolRun run = print({high, "--answers"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string highPage = readFile(teacher() + "/2024-03-07-09-05-03.html");
  const std::string highKey = readFile(teacher() + "/2024-03-07-09-05-03-答案.html");
  EXPECT_NE(highPage.find("<h1>高中数学练习 B卷</h1>"), std::string::npos) << highPage;
  EXPECT_NE(highPage.find("按角度（度）计算"), std::string::npos);
  EXPECT_NE(highPage.find("试卷编号 " + paperCode(questions)), std::string::npos);
  EXPECT_NE(highKey.find("<h1>高中数学练习 B卷 答案</h1>"), std::string::npos);
  EXPECT_NE(highKey.find("按角度（度）计算"), std::string::npos);
  // In degrees both answers are 1: cos(90) + 1 is 0 + 1 and sin(30) * 2 is 0.5 * 2. In radians
  // they would be about 0.55 and -1.98, so a key that ignored the record has no such value.
  EXPECT_NE(highKey.find("<span class=\"value\">1</span>"), std::string::npos) << "cos(90°) is 0";
  EXPECT_NE(highKey.find("试卷编号 " + paperCode(questions)), std::string::npos);

  // Without a record a paper is radians and no version, unless --degrees says degrees.
  writeFile(paper(), "1. cos(90) + 1");
  // The record of the other paper is still in this folder. A title without "B卷" and a key in
  // radians show that it is not applied to a paper with different questions.
  ASSERT_EQ(print({paper(), "--answers"}).status, 0);
  EXPECT_NE(readFile(key()).find("按弧度计算"), std::string::npos);
  EXPECT_NE(readFile(page()).find("<h1>高中数学练习</h1>"), std::string::npos);
  ASSERT_EQ(print({paper(), "--answers", "--degrees"}).status, 0);
  EXPECT_NE(readFile(key()).find("按角度（度）计算"), std::string::npos);
  EXPECT_NE(readFile(page()).find("按角度（度）计算"), std::string::npos);
}

TEST_F(PrintToolTest, PapersPrintedTogetherMakeOnePageAndOneKeyBesideTheFirst) {
  // Earlier by name than the fixture's paper but given after it below, so the test can tell the
  // order of the arguments from the order of time.
  const std::string second = teacher() + "/2024-03-07-09-05-01.txt";
  writeFile(second, "1. 9 + 1\n\n2. 3 * 3");
  const std::string together = teacher() + "/2024-03-07-09-05-02-合卷.html";
  const std::string togetherKey = teacher() + "/2024-03-07-09-05-02-合卷-答案.html";
  const ToolRun run = print({"--together", "--answers", paper(), second});
  ASSERT_EQ(run.status, 0) << run.err;
  // The name comes from the first paper given, 09-05-02, with "-合卷" added to it.
  EXPECT_EQ(run.out, "已生成: " + together + "\n已生成: " + togetherKey + "\n");
  const std::string html = readFile(together);
  const std::size_t first = html.find("<h1>小学数学练习 A卷</h1>");
  EXPECT_NE(first, std::string::npos);
  // The positions must rise in the order title A, 15 × 3, title B, 9 + 1: the letters follow the
  // order given, and each paper's questions stand under its own title.
  EXPECT_LT(first, html.find("15 × 3"));
  EXPECT_LT(html.find("15 × 3"), html.find("<h1>小学数学练习 B卷</h1>"));
  EXPECT_LT(html.find("<h1>小学数学练习 B卷</h1>"), html.find("9 + 1"));
  EXPECT_NE(readFile(togetherKey).find("B卷　试卷编号 " + paperCode({"9 + 1", "3 * 3"})), std::string::npos);
  EXPECT_FALSE(fs::exists(testing::pathOf(page()))) << "no page of a paper on its own";

  // The same papers again replace their pages; other papers of the same first
  // paper (here: in another order) leave them alone.
  EXPECT_EQ(print({"--together", paper(), second}).status, 0);
  // The first paper is given twice, which makes another set of papers but leads to the same file
  // name. The mark therefore has to cover the whole set, not just the first paper.
  const ToolRun reordered = print({"--together", paper(), paper(), second});
  EXPECT_EQ(reordered.status, 1);
  EXPECT_NE(reordered.err.find("已经存在，但不是这份试卷的网页"), std::string::npos) << reordered.err;
  EXPECT_EQ(readFile(together), html);

  const struct {
    const char* name;
    std::vector<std::string> papers;
    const char* said;
  } refused[] = {
      {"one paper", {paper()}, "--together 要给出 2 到 26 份试卷，现在是 1 份"},
      {"a paper that is none", {paper(), dir_.at("missing.txt")}, "有试卷读不出来，没有合卷"},
  };
  // Removed so that the checks in the loop can show that a refused run makes no file; the one from
  // above would hide that.
  fs::remove(testing::pathOf(together));
  // Joint printing is all or nothing: one unreadable paper stops it, whereas papers printed one by
  // one go on past a bad one.
  for (const auto& c : refused) {
    std::vector<std::string> args = {"--together"};
    args.insert(args.end(), c.papers.begin(), c.papers.end());
    const ToolRun bad = print(args);
    EXPECT_EQ(bad.status, 1) << c.name;
    EXPECT_NE(bad.err.find(c.said), std::string::npos) << c.name << "\n" << bad.err;
    EXPECT_FALSE(fs::exists(testing::pathOf(together))) << c.name;
  }
}

TEST_F(PrintToolTest, PagesGoWhereMinusOSaysAndTheFolderIsMadeWhenMissing) {
  const auto before = folderContents(testing::pathOf(teacher()));
  // The argument is the teacher's folder, not a paper, so the tool also has to find the newest
  // paper in it.
  const ToolRun run = print({"-o", dir_.at("pages"), "--answers", teacher()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testing::entryNames(dir_.path() / "pages"),
            (std::vector<std::string>{"2024-03-07-09-05-02-答案.html", "2024-03-07-09-05-02.html"}));
  // With -o nothing may be added to the paper's own folder or changed there.
  EXPECT_EQ(folderContents(testing::pathOf(teacher())), before);

  // A plain file stands where the output folder should be, so the folder can't be made.
  writeFile(dir_.at("a-file"), "");
  const ToolRun blocked = print({"-o", dir_.at("a-file"), paper()});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("无法建立输出文件夹“" + dir_.at("a-file") + "”"), std::string::npos) << blocked.err;
}

TEST_F(PrintToolTest, TheFirstPageIsOpenedWhenAsked) {
  writeFile(teacher() + "/2024-03-07-09-05-03.txt", "1. 2 + 2");
  EXPECT_TRUE(print({paper()}).opened.empty());
  // Two papers with keys make four files, and only the page of the first is opened.
  EXPECT_EQ(print({"--open", "--answers", paper(), teacher() + "/2024-03-07-09-05-03.txt"}).opened,
            std::vector<std::string>{page()});
  EXPECT_EQ(print({paper()}, true).opened, std::vector<std::string>{page()}) << "from the desktop";
  // The name xdg-open in the expected message comes from the status handed in here, so the text is
  // the same on every system. A page that can't be opened makes the status 1.
  const ToolRun failed =
      print({"--open", paper()}, false, platform::Status::failure(platform::ErrorKind::NotFound, 2, "xdg-open"));
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("无法用浏览器打开“" + page() + "”（没有找到 xdg-open）"), std::string::npos) << failed.err;
  EXPECT_TRUE(print({"--open", dir_.at("missing.txt")}).opened.empty()) << "nothing made, nothing opened";
}

TEST_F(PrintToolTest, WithoutPapersTheTeachersOfTheDataFolderAreLookedIn) {
  fs::create_directory(dir_.path() / testing::pathOf("李四1"));
  fs::create_directory(dir_.path() / ".trash");
  writeFile(dir_.at("李四1/2024-03-06-23-59-59.txt"), "1. 3²");
  // This paper and the loose one on the next line are dated 2025, later than both teachers'
  // papers, so either would be chosen or named if it counted.
  writeFile(dir_.at(".trash/2025-01-01-00-00-00.txt"), "1. 1 + 1");
  writeFile(dir_.at("2025-01-01-00-00-00.txt"), "1. 1 + 1");
  // Hidden folders and papers loose in the data folder are no teacher's.
  const ToolRun asked = print({"--folder", utf8Of(dir_.path())});
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(asked.out, "");
  EXPECT_EQ(asked.err,
            "qinghe-print: 数据文件夹里有几位老师的试卷：张三1、李四1；请给出老师的文件夹，例如 qinghe-print 张三1\n");
  // Typed text makes the tool ask where the run above could not; "1" picks 张三1, the first in the
  // list.
  const ToolRun run = print({"--folder", utf8Of(dir_.path())}, false, {}, "1\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(slashed(run.out), slashed("已生成: " + page() + "\n"));

  // Relative names are taken in the data folder, and named with it.
  EXPECT_EQ(slashed(print({"--folder", utf8Of(dir_.path()), "李四1", "-o", "打印"}).out),
            slashed("已生成: " + dir_.at("打印/2024-03-06-23-59-59.html") + "\n"));

  // A missing data folder is made, as for the other programs, and named when it holds no paper.
  TempDir empty;
  const ToolRun none = print({"--folder=" + empty.at("新")});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(fs::is_directory(empty.path() / testing::pathOf("新")));
  EXPECT_NE(slashed(none.err).find(slashed("“" + empty.at("新") + "”下的老师文件夹里没有试卷")), std::string::npos)
      << none.err;
  // Only the last folder of the path is made. 新 had a parent that exists, but here 没有 is missing
  // too, so the run is refused.
  const ToolRun refused = print({"--folder", empty.at("没有/数据")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(slashed(refused.err),
            slashed("qinghe-print: 无法使用数据文件夹" + empty.at("没有/数据") + "（上一级文件夹不存在）\n"));
}

// The newest paper as the finder gives it; nothing when none was found or
// the folder could not be listed.
std::optional<std::string> newestIn(const std::string& folder) {
  std::string newest;
  // A failed listing and an empty folder both become nothing here, so the test that needs the
  // reason of a failure calls the finder itself.
  if (!newestPaperIn(disk, folder, &newest).ok() || newest.empty()) return std::nullopt;
  return newest;
}

TEST(NewestPaperTest, TheTimeInTheNameDecides) {
  TempDir dir;
  writeFile(dir.at("2024-03-07-09-05-02.txt"), "1. 1 + 1");
  writeFile(dir.at("2024-03-07-09-05-02-2.txt"), "1. 1 + 1");
  writeFile(dir.at("2024-03-07-09-05-01-9.txt"), "1. 1 + 1");
  writeFile(dir.at("2099-notes.txt"), "1. 1 + 1");
  fs::create_directory(dir.path() / "2030-01-01-00-00-00.txt");
  // The time is compared first and then the number after it: 09-05-02-2 beats 09-05-02, while
  // 09-05-01-9 loses by its second. Comparing plain strings would go wrong, since "-" sorts before
  // "." and would put 09-05-02-2.txt below 09-05-02.txt. A name that is no time and a folder named
  // like a paper are passed over despite their later years.
  EXPECT_EQ(slashed(newestIn(utf8Of(dir.path()))), slashed(dir.at("2024-03-07-09-05-02-2.txt")));
  TempDir empty;
  EXPECT_EQ(newestIn(utf8Of(empty.path())), std::nullopt);

  // A folder that cannot be listed says why, and names no paper.
  std::string newest = "x";
  EXPECT_EQ(newestPaperIn(disk, empty.at("没有"), &newest).kind(), platform::ErrorKind::NotFound);
  EXPECT_EQ(newest, "");
}

TEST(PrintArgumentsTest, WordsAreReadAsOptionsAndPapers) {
  PrintOptions options;
  std::string problem;
  // Words after "--" are papers whatever they look like, so "-b.txt" and even "--help" end up
  // among the inputs, after "a.txt" and in the order given.
  ASSERT_EQ(parsePrintArguments({"--answers", "a.txt", "-o", "out", "--degrees", "--open", "--room", "--together",
                                 "--folder=work", "--", "-b.txt", "--help"},
                                &options, &problem),
            PrintRequest::Print);
  EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.txt", "-b.txt", "--help"}));
  EXPECT_EQ(options.outputFolder, "out");
  EXPECT_EQ(options.dataFolder.source, DataFolderChoice::Source::Option);
  EXPECT_EQ(options.dataFolder.folder, "work");
  EXPECT_TRUE(options.answers && options.degrees && options.open && options.together);
  EXPECT_EQ(options.layout, PageLayout::RoomToWork);

  // Help is answered even after a paper was named. For the good requests the problem stays empty;
  // for the bad ones it is the bare reason, without the program's name.
  const struct {
    std::vector<std::string> words;
    PrintRequest request;
    const char* problem;
  } cases[] = {
      {{"a.txt", "--help"}, PrintRequest::Help, ""},
      {{"-h"}, PrintRequest::Help, ""},
      {{"--version"}, PrintRequest::Version, ""},
      {{"--verbose"}, PrintRequest::Bad, "不认识的参数“--verbose”"},
      {{"a.txt", "-o"}, PrintRequest::Bad, "-o 后面缺少文件夹"},
      {{"--folder", ""}, PrintRequest::Bad, "--folder后面的文件夹不能为空"},
      {{"--documents-folder", "--folder", "a"},
       PrintRequest::Bad,
       "只能指定一个数据文件夹（--folder或--documents-folder只能出现一次）"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so that nothing read from one list of words is carried into the next.
    PrintOptions parsed;
    std::string said;
    EXPECT_EQ(parsePrintArguments(c.words, &parsed, &said), c.request) << c.words.front();
    EXPECT_EQ(said, c.problem);
  }
  const ToolRun bad = print({"--verbose"});
  // Arguments that can't be understood give 2, apart from the 1 of a run that failed at its work.
  // The tool puts its name before the parser's text and the hint at --help after it.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "qinghe-print: 不认识的参数“--verbose”；用法见 qinghe-print --help\n");
}

}  // namespace
}  // namespace qinghe
