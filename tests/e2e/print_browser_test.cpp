// The pages of qinghe-print as a browser prints them: headless Chromium makes
// a PDF of each page (A4, the page's own print style sheet) and a screenshot,
// and poppler's pdfinfo and pdftotext read the PDF back. Every question must
// be on the printed page with × and ÷, the line for name and class too, and a
// paper of 30 questions must fill one page at 小学 and at most two above it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/level_papers.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qinghe {
namespace {

namespace fs = std::filesystem;
using testing::ProgramOptions;
using testing::ProgramResult;
using testing::questionsOf;
using testing::readFile;
using testing::shownOnPage;
using testing::TempDir;

ProgramResult runTool(const std::string& binary, std::vector<std::string> args, const fs::path& workdir) {
  ProgramOptions options = testing::programIn(workdir.string(), "");
  options.binary = binary;
  options.args = std::move(args);
  options.timeoutSeconds = 120;
  return testing::runProgram(options);
}

// Runs headless Chromium on `page` with `output` (--print-to-pdf=… or
// --screenshot=…), in a profile of its own that nothing outlives, with
// everything that would reach the network off.
void renderInChromium(const fs::path& page, const std::string& output, const fs::path& scratch) {
  TempDir profile;
  std::vector<std::string> args = {"HOME=" + profile.path().string(),
                                   "chromium",
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path().string(),
                                   "--no-pdf-header-footer",
                                   "--hide-scrollbars",
                                   "--window-size=794,1123",
                                   output};
  // Chromium's sandbox refuses to run as root.
  if (::geteuid() == 0) args.insert(args.begin() + 2, "--no-sandbox");
  args.push_back("file://" + page.string());
  const ProgramResult result = runTool("/usr/bin/env", args, scratch);
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

// A printed page as pdftotext lays it out, each line without white space: the
// two columns side by side on one line.
struct PrintedPage {
  int pages = 0;
  std::vector<std::string> lines;

  bool has(const std::string& text) const {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

std::ostream& operator<<(std::ostream& out, const PrintedPage& page) {
  for (const std::string& line : page.lines) out << line << "\n";
  return out;
}

std::string withoutWhiteSpace(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) kept += c;
  }
  return kept;
}

PrintedPage printed(const fs::path& page, const fs::path& scratch) {
  const fs::path pdf = scratch / (page.stem().string() + "-" + page.parent_path().filename().string() + ".pdf");
  renderInChromium(page, "--print-to-pdf=" + pdf.string(), scratch);
  PrintedPage result;
  const ProgramResult info = runTool("/usr/bin/pdfinfo", {pdf.string()}, scratch);
  const std::size_t at = info.out.find("Pages:");
  EXPECT_NE(at, std::string::npos) << info.out << info.err;
  if (at != std::string::npos) result.pages = std::stoi(info.out.substr(at + 6));
  EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;
  const std::string text = runTool("/usr/bin/pdftotext", {"-layout", "-enc", "UTF-8", pdf.string(), "-"}, scratch).out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result.lines.push_back(withoutWhiteSpace(text.substr(start, end - start)));
    start = end + 1;
  }
  return result;
}

TEST(PrintedPages, EveryQuestionIsOnThePrintedPageWhichFitsItsPageCount) {
  TempDir dir;
  TempDir scratch;
  const std::map<std::string, fs::path> papers = testing::writeLevelPapers(dir.path(), 30);
  const ProgramResult made = runTool(QINGHE_PRINT_BINARY, {"--answers", "张三1", "李四1", "王五1"}, dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;

  const std::map<std::string, int> mostPages = {{"小学", 1}, {"初中", 2}, {"高中", 2}};
  std::string counts;
  for (const auto& [level, paper] : papers) {
    const fs::path folder = paper.parent_path();
    const PrintedPage page = printed(folder / "2024-03-07-09-05-02.html", scratch.path());
    const PrintedPage key = printed(folder / "2024-03-07-09-05-02-答案.html", scratch.path());
    EXPECT_GE(page.pages, 1);
    EXPECT_LE(page.pages, mostPages.at(level)) << level;
    EXPECT_EQ(key.pages, 1) << level;
    counts += " " + level + " " + std::to_string(page.pages) + " (key " + std::to_string(key.pages) + ")";

    EXPECT_TRUE(page.has(level + "数学练习")) << page;
    EXPECT_TRUE(page.has("2024年3月7日09:05:02")) << page;
    EXPECT_TRUE(page.has("姓名____班级____日期____得分____")) << page;
    EXPECT_TRUE(key.has(level + "数学练习答案")) << key;
    EXPECT_FALSE(key.has("姓名")) << "the key is not a paper to hand out";
    const std::vector<std::string> questions = questionsOf(paper);
    ASSERT_EQ(questions.size(), 30u);
    for (std::size_t i = 0; i < questions.size(); ++i) {
      const std::string line = std::to_string(i + 1) + "." + withoutWhiteSpace(shownOnPage(questions[i])) + "=";
      EXPECT_TRUE(page.has(line)) << level << ": " << line << "\n" << page;
      EXPECT_TRUE(key.has(line)) << level << " key: " << line << "\n" << key;
    }
  }
  std::cout << "pages of 30-question papers:" << counts << std::endl;
  ::testing::Test::RecordProperty("pages", counts);
}

TEST(PrintedPages, TheKeyOfAnOlderPaperShowsFractionsAndQuestionsWithoutValue) {
  TempDir dir;
  TempDir scratch;
  testing::writeFile(dir.at("2023-09-01-08-00-00.txt"), "1. 7 / (7 - 7)\n\n2. 37 / 8 - 9\n\n3. tan(3) + 1");
  const ProgramResult made = runTool(QINGHE_PRINT_BINARY, {"--answers", "2023-09-01-08-00-00.txt"}, dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const PrintedPage key = printed(dir.path() / "2023-09-01-08-00-00-答案.html", scratch.path());
  EXPECT_TRUE(key.has("1.7÷(7−7)=无意义（除数为0）")) << key;
  EXPECT_TRUE(key.has("2.37÷8−9=−35/8")) << key;
  EXPECT_TRUE(key.has("3.tan(3)+1=≈0.86")) << key;
  EXPECT_TRUE(key.has("按弧度计算")) << key;
}

TEST(PrintedPages, AScreenshotShowsThePage) {
  TempDir dir;
  TempDir scratch;
  testing::writeFile(dir.at("2023-09-01-08-00-00.txt"), "1. 7 + 42\n\n2. 15 * 3");
  ASSERT_EQ(runTool(QINGHE_PRINT_BINARY, {"2023-09-01-08-00-00.txt"}, dir.path()).exitCode, 0);
  const fs::path png = scratch.path() / "page.png";
  renderInChromium(dir.path() / "2023-09-01-08-00-00.html", "--screenshot=" + png.string(), scratch.path());
  const std::string image = readFile(png);
  ASSERT_GT(image.size(), 24u);
  EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The width and height in the IHDR chunk: the window asked for.
  const auto number = [&](std::size_t at) {
    return (static_cast<unsigned char>(image[at]) << 24) | (static_cast<unsigned char>(image[at + 1]) << 16) |
           (static_cast<unsigned char>(image[at + 2]) << 8) | static_cast<unsigned char>(image[at + 3]);
  };
  EXPECT_EQ(number(16), 794);
  EXPECT_EQ(number(20), 1123);
}

}  // namespace
}  // namespace qinghe
