#include "print/print_tool.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <string_view>
#include <utility>

#include "content/paper_record.h"
#include "failure_words/failure_words.h"
#include "formats/paper_format.h"
#include "platform/file_system.h"
#include "platform/temporary_files.h"
#include "platform/working_folder.h"
#include "print/answer_key.h"
#include "print/page_html.h"
#include "print/paper_page.h"
#include "text/decimal_number.h"
#include "text/trim.h"

namespace qinghe {

namespace {

using platform::ErrorKind;
using platform::Status;

constexpr std::string_view USAGE_HEAD =
    "用法: qinghe-print [--folder 文件夹 | --documents-folder] [选项] [试卷文件或老师的文件夹 ...]\n"
    "把青禾的试卷做成可以在浏览器里打印的网页（A4），写在试卷旁边：\n"
    "试卷 2024-03-07-09-05-02.txt 的网页是 2024-03-07-09-05-02.html，\n"
    "答案另成一页 2024-03-07-09-05-02-答案.html，打印试卷时不会带上答案。\n"
    "每页都有标题、试卷编号和页码；试卷编号也印在答案上，便于对应。\n"
    "给出老师的文件夹时用其中最新的一份试卷；什么都不给时，用数据文件夹（默认为当前\n"
    "文件夹）下老师的文件夹（存有试卷的文件夹）里最新的一份试卷：有几位老师的试卷时\n"
    "先问打印哪一位老师的，无法回答（输入不是终端）时只列出这几位老师，不打印。相对\n"
    "路径从数据文件夹算起。试卷本身不会被改动。\n"
    "选项:\n"
    "  --answers            同时生成答案页\n"
    "  --degrees            sin、cos、tan 括号里的数按角度计算（默认按试卷的记录，没有\n"
    "                       记录时按弧度）\n"
    "  --room               小学试卷每题下面留出演算的地方\n"
    "  --together           把给出的几份试卷按给出的顺序作为 A卷、B卷……合成一份网页\n"
    "                       （每卷从新的一页开始），写在第一份旁边：2024-03-07-09-05-02-合卷.html，\n"
    "                       加 --answers 时答案合成一页 2024-03-07-09-05-02-合卷-答案.html\n"
    "  -o 文件夹            把网页写到这个文件夹（不存在时创建）\n"
    "  --open               生成后用默认浏览器打开（第一份）试卷的网页\n";
constexpr std::string_view USAGE_TAIL =
    "  -h, --help           显示本说明\n"
    "  --version            显示版本\n"
    "退出状态: 0 全部生成，1 有试卷没有生成，2 用法错误。\n";

constexpr std::string_view PROGRAM = "qinghe-print: ";
constexpr std::string_view PAGE_SUFFIX = ".html";
constexpr std::string_view KEY_SUFFIX = "-答案.html";
constexpr std::string_view VERSIONS_SUFFIX = "-合卷.html";
constexpr std::string_view VERSIONS_KEY_SUFFIX = "-合卷-答案.html";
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

std::string quotedText(std::string_view text) { return "“" + std::string(text) + "”"; }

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

// How many lines chooseTeacher reads before it gives up: a few mistyped
// numbers are put right, but input that never answers does not keep it asking.
constexpr int TEACHER_ANSWERS = 3;

// The time of a paper as people read it: "2024-03-07 09:05:02".
std::string paperTimeText(const PaperTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

// "张三1、李四1": the teachers' folder names, as a message may show them.
std::string teacherNames(const std::vector<TeacherPapers>& teachers) {
  std::string names;
  for (const TeacherPapers& teacher : teachers) {
    if (!names.empty()) names += "、";
    names += printable(teacher.teacher);
  }
  return names;
}

// How to print one teacher's paper instead, for a run that did not pick one:
// the first teacher serves as the example.
std::string nameATeacherText(const std::vector<TeacherPapers>& teachers) {
  return "请给出老师的文件夹，例如 qinghe-print " + printable(teachers.front().teacher);
}

// The number of a teacher in a list of `count`, as typed: 1 to count, ASCII
// digits only; 0 when the answer is none of them.
std::size_t teacherNumberOf(std::string_view answer, std::size_t count) {
  const std::optional<std::uint64_t> number = decimalNumber(answer, 4);
  return number && *number <= count ? static_cast<std::size_t>(*number) : 0;
}

// The newest paper of the teachers' folders when none is named, in *paper;
// false, said on `err`, when there is none to take or the teacher was not
// chosen.
bool pickTeacherPaper(platform::FileSystem& fs, const std::string& work, std::istream& in, std::ostream& err,
                      const PrintStart& start, std::string* paper) {
  const std::string where = work.empty() ? "." : work;
  std::vector<TeacherPapers> teachers;
  // A data folder that cannot be listed has no paper to offer either, and is
  // said to hold none.
  (void)teachersWithPapers(fs, where, &teachers);
  if (teachers.empty()) {
    err << PROGRAM << (work.empty() ? std::string("当前文件夹") : quotedText(work))
        << "下的老师文件夹里没有试卷；请给出试卷文件或老师的文件夹，用法见 qinghe-print --help\n";
    return false;
  }
  if (teachers.size() == 1) {
    *paper = std::move(teachers.front().newest);
    return true;
  }
  // Whoever saved last is not necessarily whoever prints: with several
  // teachers the paper is never guessed. A script, which cannot answer, is
  // told how to name the teacher instead of waiting for an answer.
  if (!start.mayAsk) {
    err << PROGRAM << "数据文件夹里有几位老师的试卷：" << teacherNames(teachers) << "；" << nameATeacherText(teachers)
        << "\n";
    return false;
  }
  const std::optional<std::size_t> chosen = chooseTeacher(teachers, in, err);
  if (!chosen.has_value()) {
    err << PROGRAM << "没有打印试卷；要打印某位老师的最新试卷，" << nameATeacherText(teachers) << "\n";
    return false;
  }
  *paper = std::move(teachers[*chosen].newest);
  return true;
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
      err << PROGRAM << quotedText(path) << "已经存在，但不是这份试卷的网页，没有覆盖它\n";
      return false;
    case PageOutcome::Failed: break;
  }
  err << PROGRAM << "无法写入" << quotedText(path) << "（" << printFailureReason(failure) << "）\n";
  return false;
}

// A paper read for its pages, with its answers in the angles its pages take.
struct ReadPaper {
  PaperPage page;
  std::vector<std::string> answers;
};

// Reads the paper at `paperPath` and the record beside it, and works out its
// answers; says why on `err` and returns false when it is no paper or cannot
// be read.
bool readPaper(platform::FileSystem& fs, const std::string& paperPath, const PrintOptions& options, std::ostream& err,
               ReadPaper* paper) {
  std::string content;
  const Status read = fs.readRegularFile(paperPath, MAX_PAPER_BYTES, &content);
  if (read.kind() == ErrorKind::TooLarge) {
    err << PROGRAM << quotedText(paperPath) << "不是试卷（" << paperProblemText(PaperProblem::TooLarge, 0) << "）\n";
    return false;
  }
  if (!read.ok()) {
    if (read.kind() == ErrorKind::NotFound) {
      err << PROGRAM << "找不到试卷" << quotedText(paperPath) << "\n";
    } else {
      err << PROGRAM << "无法读取" << quotedText(paperPath) << "（" << printFailureReason(read) << "）\n";
    }
    return false;
  }
  PaperPage& page = paper->page;
  std::size_t lineNumber = 0;
  const PaperProblem problem = readPaperPage(platform::baseNameOf(paperPath), content, &page, &lineNumber);
  if (problem != PaperProblem::None) {
    err << PROGRAM << quotedText(paperPath) << "不是试卷（" << paperProblemText(problem, lineNumber) << "）\n";
    return false;
  }
  // The record lies in the paper's own (the teacher's) folder.
  if (const Status recorded = readPaperRecord(fs, platform::folderOf(paperPath), page.questions, &page.record);
      !recorded.ok()) {
    err << PROGRAM << "无法读取试卷" << quotedText(paperPath) << "的记录（" << printFailureReason(recorded) << "）\n";
    return false;
  }
  // --degrees makes the paper's pages say degrees as its record would.
  if (options.degrees) {
    if (!page.record.has_value()) page.record.emplace();
    page.record->options.degrees = true;
  }
  std::size_t badIndex = 0;
  std::optional<std::vector<std::string>> answers = answerTexts(page.questions, anglesOf(page), &badIndex);
  if (!answers.has_value()) {
    err << PROGRAM << quotedText(paperPath) << "不是试卷（第" << badIndex + 1 << "题不是算式："
        << printable(page.questions[badIndex]) << "）\n";
    return false;
  }
  paper->answers = std::move(*answers);
  return true;
}

// The folder the pages of the paper at `paperPath` go to, with the temporary
// files of pages cut off there (a killed run) gone before new pages are
// written beside them.
std::string pageFolder(platform::FileSystem& fs, const std::string& paperPath, const std::string& outputFolder) {
  const std::string folder = outputFolder.empty() ? platform::folderOf(paperPath) : outputFolder;
  platform::removeAbandonedTemporaryFiles(fs, folder, TEMPORARY_STEM);
  return folder;
}

std::string stemOf(const PaperPage& page) {
  std::string_view stem = page.fileName;
  if (stem.ends_with(PAPER_FILE_SUFFIX)) stem.remove_suffix(PAPER_FILE_SUFFIX.size());
  return std::string(stem);
}

// Makes the pages of the paper at `paperPath`; the path of its page goes to
// *pagePath when it was written. False when anything failed.
bool printPaper(platform::FileSystem& fs, const std::string& paperPath, const std::string& outputFolder,
                const PrintOptions& options, std::ostream& out, std::ostream& err, std::string* pagePath) {
  ReadPaper paper;
  if (!readPaper(fs, paperPath, options, err, &paper)) return false;
  const PaperPage& page = paper.page;
  const std::string folder = pageFolder(fs, paperPath, outputFolder);
  const std::string stem = stemOf(page);
  const std::string paperPage = joinPath(folder, stem + std::string(PAGE_SUFFIX));
  bool ok =
      writeAndReport(fs, paperPage, paperPageHtml(page, {}, options.layout), pageMark(PageKind::Paper, page), out, err);
  if (ok) *pagePath = paperPage;
  if (options.answers) {
    const std::string keyPage = joinPath(folder, stem + std::string(KEY_SUFFIX));
    ok = writeAndReport(fs, keyPage, answerKeyHtml(page, paper.answers, anglesOf(page)),
                        pageMark(PageKind::AnswerKey, page), out, err) &&
         ok;
  }
  return ok;
}

// Makes the one page of the papers at `paperPaths` as versions of a set (and
// with --answers their one key), beside the first of them.
bool printTogether(platform::FileSystem& fs, const std::vector<std::string>& paperPaths,
                   const std::string& outputFolder, const PrintOptions& options, std::ostream& out, std::ostream& err,
                   std::string* pagePath) {
  if (paperPaths.size() < 2 || paperPaths.size() > static_cast<std::size_t>(MOST_VERSIONS)) {
    err << PROGRAM << "--together 要给出 2 到 " << MOST_VERSIONS << " 份试卷，现在是 " << paperPaths.size() << " 份\n";
    return false;
  }
  std::vector<PaperPage> versions;
  std::vector<std::vector<std::string>> answers;
  bool allRead = true;
  for (const std::string& path : paperPaths) {
    ReadPaper paper;
    if (!readPaper(fs, path, options, err, &paper)) {
      allRead = false;
      continue;
    }
    versions.push_back(std::move(paper.page));
    answers.push_back(std::move(paper.answers));
  }
  if (!allRead) {
    err << PROGRAM << "有试卷读不出来，没有合卷\n";
    return false;
  }
  const std::string folder = pageFolder(fs, paperPaths.front(), outputFolder);
  const std::string stem = stemOf(versions.front());
  const std::string page = joinPath(folder, stem + std::string(VERSIONS_SUFFIX));
  bool ok = writeAndReport(fs, page, versionsPageHtml(versions, {}, options.layout),
                           versionsMark(PageKind::Paper, versions), out, err);
  if (ok) *pagePath = page;
  if (options.answers) {
    const std::string keyPage = joinPath(folder, stem + std::string(VERSIONS_KEY_SUFFIX));
    ok = writeAndReport(fs, keyPage, versionsKeyHtml(versions, answers), versionsMark(PageKind::AnswerKey, versions),
                        out, err) &&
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
    } else if (word == "--room") {
      options->layout = PageLayout::RoomToWork;
    } else if (word == "--together") {
      options->together = true;
    } else if (word == "--open") {
      options->open = true;
    } else if (word == "-o") {
      if (i + 1 == words.size() || words[i + 1].empty()) {
        *problem = word + " 后面缺少文件夹";
        return PrintRequest::Bad;
      }
      options->outputFolder = words[++i];
    } else {
      *problem = "不认识的参数" + quotedText(word);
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

Status teachersWithPapers(platform::FileSystem& fs, const std::string& workFolder,
                          std::vector<TeacherPapers>* teachers) {
  teachers->clear();
  std::vector<std::string> names;
  if (const Status listed = fs.getFilesInDirectory(workFolder, &names); !listed.ok()) return listed;
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    if (name.starts_with('.')) continue;
    const std::string folder = joinPath(workFolder, name);
    if (!fs.directoryExists(folder)) continue;
    std::optional<std::pair<PaperTime, std::string>> paper;
    // A teacher's folder that cannot be listed offers no paper; the others still do.
    if (!newestPaperWithTime(fs, folder, &paper).ok() || !paper.has_value()) continue;
    teachers->push_back(TeacherPapers{std::move(name), std::move(paper->second), paper->first});
  }
  return {};
}

std::optional<std::size_t> chooseTeacher(const std::vector<TeacherPapers>& teachers, std::istream& in,
                                         std::ostream& prompt) {
  prompt << "数据文件夹里有" << teachers.size() << "位老师的试卷，要打印哪一位老师的最新试卷？\n";
  for (std::size_t i = 0; i < teachers.size(); ++i) {
    prompt << "  " << i + 1 << ". " << printable(teachers[i].teacher) << "（最新的试卷 "
           << paperTimeText(teachers[i].time) << "）\n";
  }
  for (int asked = 0; asked < TEACHER_ANSWERS; ++asked) {
    if (asked > 0) prompt << "没有这个序号，请输入 1 到 " << teachers.size() << " 之间的数字\n";
    prompt << "请输入老师的序号（直接回车取消）：" << std::flush;
    std::string line;
    if (!std::getline(in, line)) {
      // The input ended without an answer: the prompt's line is ended here.
      prompt << "\n";
      return std::nullopt;
    }
    const std::string answer = trim(line);
    if (answer.empty()) return std::nullopt;
    if (const std::size_t number = teacherNumberOf(answer, teachers.size()); number > 0) return number - 1;
  }
  return std::nullopt;
}

int runPrintTool(platform::FileSystem& fs, const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const PageOpener& open, const PrintStart& start) {
  PrintOptions options;
  std::string problem;
  switch (parsePrintArguments(args, &options, &problem)) {
    case PrintRequest::Help: out << printUsage() << std::flush; return 0;
    case PrintRequest::Version: out << "qinghe-print " << QINGHE_VERSION << "\n" << std::flush; return 0;
    case PrintRequest::Bad: err << PROGRAM << problem << "；用法见 qinghe-print --help" << std::endl; return 2;
    case PrintRequest::Print: break;
  }
  // Papers dropped on the program have no command line to ask for the key.
  if (start.fromDesktop && !options.inputs.empty()) options.answers = true;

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
    if (std::string paper; pickTeacherPaper(fs, work, in, err, start, &paper)) {
      papers.push_back(std::move(paper));
    } else {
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
      err << PROGRAM << "文件夹" << quotedText(path) << "里没有试卷\n";
      failed = true;
    }
  }

  std::string outputFolder;
  if (!options.outputFolder.empty()) {
    outputFolder = located(options.outputFolder);
    if (!fs.directoryExists(outputFolder)) {
      const Status made = fs.createDirectory(outputFolder);
      if (!made.ok()) {
        err << PROGRAM << "无法建立输出文件夹" << quotedText(outputFolder) << "（" << printFailureReason(made) << "）"
            << std::endl;
        return 1;
      }
    }
  }

  std::string firstPage;
  if (options.together) {
    if (!printTogether(fs, papers, outputFolder, options, out, err, &firstPage)) failed = true;
  }
  for (const std::string& paper : options.together ? std::vector<std::string>() : papers) {
    std::string pagePath;
    if (!printPaper(fs, paper, outputFolder, options, out, err, &pagePath)) failed = true;
    if (firstPage.empty()) firstPage = pagePath;
  }
  out << std::flush;
  if ((options.open || start.fromDesktop) && !firstPage.empty()) {
    const Status opened = open(firstPage);
    if (!opened.ok()) {
      err << PROGRAM << "无法用浏览器打开" << quotedText(firstPage) << "（" << browserFailureReason(opened) << "）\n";
      failed = true;
    }
  }
  err << std::flush;
  return failed ? 1 : 0;
}

}  // namespace qinghe
