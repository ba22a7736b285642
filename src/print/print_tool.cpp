#include "print/print_tool.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "failure_words/failure_words.h"
#include "formats/paper_format.h"
#include "platform/file_system.h"
#include "platform/temporary_files.h"
#include "platform/working_folder.h"
#include "print/answer_key.h"
#include "print/page_html.h"
#include "print/paper_page.h"

namespace qinghe {

namespace {

using platform::ErrorKind;
using platform::Status;

constexpr std::string_view USAGE_HEAD =
    "用法: qinghe-print [--folder 文件夹 | --documents-folder] [选项] [试卷文件或老师的文件夹 ...]\n"
    "把青禾的试卷做成可以在浏览器里打印的网页（A4），写在试卷旁边：\n"
    "试卷 2024-03-07-09-05-02.txt 的网页是 2024-03-07-09-05-02.html，\n"
    "答案另成一页 2024-03-07-09-05-02-答案.html，打印试卷时不会带上答案。\n"
    "给出老师的文件夹时用其中最新的一份试卷；什么都不给时，用数据文件夹（默认为当前\n"
    "文件夹）下各位老师的文件夹（存有试卷的文件夹）里最新的一份试卷。相对路径从数据\n"
    "文件夹算起。试卷本身不会被改动。\n"
    "选项:\n"
    "  --answers            同时生成答案页\n"
    "  --degrees            答案中 sin、cos、tan 括号里的数按角度计算（默认按弧度）\n"
    "  -o 文件夹            把网页写到这个文件夹（不存在时创建）\n"
    "  --open               生成后用默认浏览器打开（第一份）试卷的网页\n";
constexpr std::string_view USAGE_TAIL =
    "  -h, --help           显示本说明\n"
    "  --version            显示版本\n"
    "退出状态: 0 全部生成，1 有试卷没有生成，2 用法错误。\n";

constexpr std::string_view PROGRAM = "qinghe-print: ";
constexpr std::string_view PAGE_SUFFIX = ".html";
constexpr std::string_view KEY_SUFFIX = "-答案.html";
// Temporary files of pages being written start with ".qinghe-page".
constexpr std::string_view TEMPORARY_STEM = "qinghe-page";
// A page of this tool holds one paper's questions, escaped, and on an answer
// key their answers: far less than this. A larger file of a page's name is
// somebody else's, and is not read to find that out.
constexpr std::size_t MAX_PAGE_BYTES = 64 * MAX_PAPER_BYTES;

// `name` in `folder`, without a "./" in front for the working folder.
std::string joinPath(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder == ".") return std::string(name);
  return folder + (platform::endsInSeparator(folder) ? "" : "/") + std::string(name);
}

std::string quoted(std::string_view text) { return "“" + std::string(text) + "”"; }
// For a std::string these are chosen over <iomanip>'s std::quoted, which
// argument-dependent lookup would otherwise prefer.
std::string quoted(const std::string& text) { return quoted(std::string_view(text)); }
std::string quoted(std::string& text) { return quoted(std::string_view(text)); }

// A text from a file as a message may show it: control characters, which could
// move the cursor or change the terminal, become "?".
std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

std::string paperProblemText(PaperProblem problem, std::size_t lineNumber) {
  switch (problem) {
    case PaperProblem::NoQuestion: return "里面没有题目";
    case PaperProblem::NotNumbered: return "第" + std::to_string(lineNumber) + "行不是“题号. 题目”的形式";
    case PaperProblem::NotUtf8: return "不是 UTF-8 文本";
    case PaperProblem::TooLarge: return "文件太大";
    case PaperProblem::None: break;
  }
  return "";
}

// The newest paper directly in `folder`, with its time, in *newest (nothing
// when it holds none); fails when the folder cannot be listed.
Status newestPaperWithTime(platform::FileSystem& fs, const std::string& folder,
                           std::optional<std::pair<PaperTime, std::string>>* newest) {
  newest->reset();
  std::vector<std::string> names;
  if (const Status listed = fs.getFilesInDirectory(folder, &names); !listed.ok()) return listed;
  std::vector<std::pair<PaperTime, std::string>> papers;
  for (const std::string& name : names) {
    if (const std::optional<PaperTime> time = paperTimeOfFileName(name)) papers.emplace_back(*time, name);
  }
  std::sort(papers.begin(), papers.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [time, name] : papers) {
    // A folder that happens to have a paper's name holds no questions.
    std::string path = joinPath(folder, name);
    if (!fs.directoryExists(path)) {
      newest->emplace(time, std::move(path));
      break;
    }
  }
  return {};
}

enum class PageOutcome { Written, Replaced, ForeignFile, Failed };

// Writes `html` as the page `path`: a new file, or in place of a page that
// carries `mark` (an earlier rendering of the same paper). Any other file of
// that name is left alone. The page is written whole under a temporary name
// first, so a cut-off run never leaves half a page.
PageOutcome writePage(platform::FileSystem& fs, const std::string& path, const std::string& html,
                      const std::string& mark, Status* failure) {
  platform::StagedFile staged;
  *failure = platform::StagedFile::stage(fs, platform::folderOf(path), TEMPORARY_STEM, html,
                                         platform::FileAccess::Default, platform::Durability::Volatile, &staged);
  if (!failure->ok()) return PageOutcome::Failed;
  *failure = staged.publishAsNew(path);
  if (failure->ok()) return PageOutcome::Written;
  if (failure->kind() != ErrorKind::AlreadyExists) return PageOutcome::Failed;
  std::string existing;
  const Status read = fs.readRegularFile(path, MAX_PAGE_BYTES, &existing);
  if (read.kind() == ErrorKind::NotRegularFile || read.kind() == ErrorKind::TooLarge) return PageOutcome::ForeignFile;
  if (!read.ok()) {
    *failure = read;
    return PageOutcome::Failed;
  }
  if (pageMarkOf(existing) != mark) return PageOutcome::ForeignFile;
  *failure = staged.publishReplacing(path);
  return failure->ok() ? PageOutcome::Replaced : PageOutcome::Failed;
}

// Writes one page and says so; false when it was not written.
bool writeAndReport(platform::FileSystem& fs, const std::string& path, const std::string& html, const std::string& mark,
                    std::ostream& out, std::ostream& err) {
  Status failure;
  switch (writePage(fs, path, html, mark, &failure)) {
    case PageOutcome::Written:
    case PageOutcome::Replaced: out << "已生成: " << path << "\n"; return true;
    case PageOutcome::ForeignFile:
      err << PROGRAM << quoted(path) << "已经存在，但不是这份试卷的网页，没有覆盖它\n";
      return false;
    case PageOutcome::Failed: break;
  }
  err << PROGRAM << "无法写入" << quoted(path) << "（" << printFailureReason(failure) << "）\n";
  return false;
}

// Makes the pages of the paper at `paperPath`; the path of its page goes to
// *pagePath when it was written. False when anything failed.
bool printPaper(platform::FileSystem& fs, const std::string& paperPath, const std::string& outputFolder,
                const PrintOptions& options, std::ostream& out, std::ostream& err, std::string* pagePath) {
  std::string content;
  const Status read = fs.readRegularFile(paperPath, MAX_PAPER_BYTES, &content);
  if (read.kind() == ErrorKind::TooLarge) {
    err << PROGRAM << quoted(paperPath) << "不是试卷（" << paperProblemText(PaperProblem::TooLarge, 0) << "）\n";
    return false;
  }
  if (!read.ok()) {
    if (read.kind() == ErrorKind::NotFound) {
      err << PROGRAM << "找不到试卷" << quoted(paperPath) << "\n";
    } else {
      err << PROGRAM << "无法读取" << quoted(paperPath) << "（" << printFailureReason(read) << "）\n";
    }
    return false;
  }
  PaperPage page;
  std::size_t lineNumber = 0;
  const PaperProblem problem = readPaperPage(platform::baseNameOf(paperPath), content, &page, &lineNumber);
  if (problem != PaperProblem::None) {
    err << PROGRAM << quoted(paperPath) << "不是试卷（" << paperProblemText(problem, lineNumber) << "）\n";
    return false;
  }
  const KeyAngles angles = options.degrees ? KeyAngles::Degrees : KeyAngles::Radians;
  std::size_t badIndex = 0;
  const std::optional<std::vector<std::string>> answers = answerTexts(page.questions, angles, &badIndex);
  if (!answers.has_value()) {
    err << PROGRAM << quoted(paperPath) << "不是试卷（第" << badIndex + 1 << "题不是算式："
        << printable(page.questions[badIndex]) << "）\n";
    return false;
  }

  std::string_view stem = page.fileName;
  if (stem.ends_with(PAPER_FILE_SUFFIX)) stem.remove_suffix(PAPER_FILE_SUFFIX.size());
  const std::string folder = outputFolder.empty() ? platform::folderOf(paperPath) : outputFolder;
  // A page whose writing was cut off (a killed run) leaves its temporary file;
  // it goes before new pages are written beside it.
  platform::removeAbandonedTemporaryFiles(fs, folder, TEMPORARY_STEM);
  const std::string paperPage = joinPath(folder, std::string(stem) + std::string(PAGE_SUFFIX));
  bool ok = writeAndReport(fs, paperPage, paperPageHtml(page), pageMark(PageKind::Paper, page), out, err);
  if (ok) *pagePath = paperPage;
  if (options.answers) {
    const std::string keyPage = joinPath(folder, std::string(stem) + std::string(KEY_SUFFIX));
    ok = writeAndReport(fs, keyPage, answerKeyHtml(page, *answers, angles), pageMark(PageKind::AnswerKey, page), out,
                        err) &&
         ok;
  }
  return ok;
}

}  // namespace

PrintRequest parsePrintArguments(const std::vector<std::string>& words, PrintOptions* options, std::string* problem) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      options->inputs.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (const DataFolderOptionRead read = readDataFolderOption(words, &i, &options->dataFolder, problem);
               read != DataFolderOptionRead::NotThisOption) {
      if (read == DataFolderOptionRead::Bad) return PrintRequest::Bad;
    } else if (word == "-h" || word == "--help") {
      return PrintRequest::Help;
    } else if (word == "--version") {
      return PrintRequest::Version;
    } else if (word == "--answers") {
      options->answers = true;
    } else if (word == "--degrees") {
      options->degrees = true;
    } else if (word == "--open") {
      options->open = true;
    } else if (word == "-o") {
      if (i + 1 == words.size() || words[i + 1].empty()) {
        *problem = word + " 后面缺少文件夹";
        return PrintRequest::Bad;
      }
      options->outputFolder = words[++i];
    } else {
      *problem = "不认识的参数" + quoted(word);
      return PrintRequest::Bad;
    }
  }
  return PrintRequest::Print;
}

std::string printUsage() { return std::string(USAGE_HEAD) + std::string(dataFolderUsage()) + std::string(USAGE_TAIL); }

Status newestPaperIn(platform::FileSystem& fs, const std::string& folder, std::string* newest) {
  newest->clear();
  std::optional<std::pair<PaperTime, std::string>> paper;
  const Status listed = newestPaperWithTime(fs, folder, &paper);
  if (paper.has_value()) *newest = std::move(paper->second);
  return listed;
}

Status newestTeacherPaper(platform::FileSystem& fs, const std::string& workFolder, std::string* newest) {
  newest->clear();
  std::vector<std::string> names;
  if (const Status listed = fs.getFilesInDirectory(workFolder, &names); !listed.ok()) return listed;
  std::sort(names.begin(), names.end());
  std::optional<std::pair<PaperTime, std::string>> found;
  for (const std::string& name : names) {
    if (name.starts_with('.')) continue;
    const std::string folder = joinPath(workFolder, name);
    if (!fs.directoryExists(folder)) continue;
    std::optional<std::pair<PaperTime, std::string>> paper;
    // A teacher's folder that cannot be listed offers no paper; the others still do.
    if (!newestPaperWithTime(fs, folder, &paper).ok()) continue;
    if (paper.has_value() && (!found.has_value() || paper->first > found->first)) found = std::move(paper);
  }
  if (found.has_value()) *newest = std::move(found->second);
  return {};
}

int runPrintTool(platform::FileSystem& fs, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const PageOpener& open, bool openByDefault) {
  PrintOptions options;
  std::string problem;
  switch (parsePrintArguments(args, &options, &problem)) {
    case PrintRequest::Help: out << printUsage() << std::flush; return 0;
    case PrintRequest::Version: out << "qinghe-print " << QINGHE_VERSION << "\n" << std::flush; return 0;
    case PrintRequest::Bad: err << PROGRAM << problem << "；用法见 qinghe-print --help" << std::endl; return 2;
    case PrintRequest::Print: break;
  }

  // Relative names are taken in the data folder. When that is another folder
  // than the one the program started in, they are made absolute in it, so that
  // the pages reported name it for a reader in the starting folder.
  std::string started;
  const bool startKnown = platform::absolutePath(".", &started).ok();
  DataFolderFailure failure;
  if (const Status entered = enterDataFolder(options.dataFolder, &failure); !entered.ok()) {
    err << PROGRAM << describeDataFolderFailure(failure, entered) << std::endl;
    return 1;
  }
  std::string work;
  if (std::string entered; startKnown && platform::absolutePath(".", &entered).ok() && entered != started) {
    work = std::move(entered);
  }
  const auto located = [&](const std::string& path) {
    return work.empty() || platform::isAbsolutePath(path) ? path : joinPath(work, path);
  };

  bool failed = false;
  std::vector<std::string> papers;
  if (options.inputs.empty()) {
    const std::string where = work.empty() ? "." : work;
    // A data folder that cannot be listed has no paper to offer either, and is
    // said to hold none.
    if (std::string newest; newestTeacherPaper(fs, where, &newest).ok() && !newest.empty()) {
      papers.push_back(std::move(newest));
    } else {
      err << PROGRAM << (work.empty() ? std::string("当前文件夹") : quoted(work))
          << "下的老师文件夹里没有试卷；请给出试卷文件或老师的文件夹，用法见 qinghe-print --help\n";
      failed = true;
    }
  }
  for (const std::string& input : options.inputs) {
    const std::string path = located(input);
    if (!fs.directoryExists(path)) {
      papers.push_back(path);
    } else if (std::string newest; newestPaperIn(fs, path, &newest).ok() && !newest.empty()) {
      // A folder that cannot be listed is said to hold no paper, as an empty one.
      papers.push_back(std::move(newest));
    } else {
      err << PROGRAM << "文件夹" << quoted(path) << "里没有试卷\n";
      failed = true;
    }
  }

  std::string outputFolder;
  if (!options.outputFolder.empty()) {
    outputFolder = located(options.outputFolder);
    if (!fs.directoryExists(outputFolder)) {
      const Status made = fs.createDirectory(outputFolder);
      if (!made.ok()) {
        err << PROGRAM << "无法建立输出文件夹" << quoted(outputFolder) << "（" << printFailureReason(made) << "）"
            << std::endl;
        return 1;
      }
    }
  }

  std::string firstPage;
  for (const std::string& paper : papers) {
    std::string pagePath;
    if (!printPaper(fs, paper, outputFolder, options, out, err, &pagePath)) failed = true;
    if (firstPage.empty()) firstPage = pagePath;
  }
  out << std::flush;
  if ((options.open || openByDefault) && !firstPage.empty()) {
    const Status opened = open(firstPage);
    if (!opened.ok()) {
      err << PROGRAM << "无法用浏览器打开" << quoted(firstPage) << "（" << browserFailureReason(opened) << "）\n";
      failed = true;
    }
  }
  err << std::flush;
  return failed ? 1 : 0;
}

}  // namespace qinghe
