#include "print/page_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "levels/level.h"
#include "print/answer_key.h"

namespace qinghe {

namespace {

// The name of the meta element that carries a page's mark.
constexpr std::string_view MARK_OPEN = "<meta name=\"qinghe-paper\" content=\"";

// One style sheet for every page. A4 with margins that every printer can
// print, filled by sheets of a fixed height, one per printed page, each with
// two columns of questions that this file fills itself (see Sheet below). At
// 小学 a compact question is one short line with a blank for the answer; with
// room to work, and at 初中 and 高中, each question has room below it. The
// number, its question and "=" never part; a line breaks, where it must,
// only between them and the answer. Sizes are in millimetres and points,
// so that the screen shows the sheets as they print; the heights here and the
// constants of the layout below go together.
constexpr std::string_view STYLE = R"(@page { size: A4; margin: 14mm 15mm; }
* { box-sizing: border-box; }
html { color: #000; background: #fff; font-family: "Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "Microsoft YaHei", "PingFang SC", "WenQuanYi Micro Hei", sans-serif; }
body { margin: 0 auto; width: 180mm; font-size: 13pt; line-height: 1.3; }
@media screen { body { padding: 12mm 0; } .sheet + .sheet { margin-top: 12mm; border-top: 0.3mm dashed #999; padding-top: 4mm; } }
.sheet { height: 267mm; overflow: hidden; break-after: page; }
.sheet:last-of-type { break-after: auto; }
header { height: 17mm; text-align: center; }
h1 { font-size: 18pt; margin: 0; font-weight: bold; letter-spacing: 0.1em; }
.when { margin: 1mm 0 0; font-size: 10pt; }
.student { height: 13mm; margin: 0; padding-top: 2mm; font-size: 12pt; white-space: nowrap; }
.blank { display: inline-block; width: 27mm; margin-right: 5mm; border-bottom: 0.3mm solid #000; color: transparent; }
.note { height: 8mm; margin: 0; font-size: 10.5pt; text-align: center; }
.columns { display: flex; gap: 10mm; }
.columns > div { flex: none; width: 85mm; }
h2 { height: 10mm; margin: 0; padding-top: 2mm; font-size: 12pt; font-weight: bold; }
ol { list-style: none; margin: 0; padding: 0; }
li { display: flex; flex-wrap: wrap; align-items: baseline; padding-left: 2.7em; }
.lead { display: flex; flex: 0 1 auto; align-items: baseline; margin-left: -2.7em; }
.number { flex: none; width: 2.2em; text-align: right; margin-right: 0.5em; white-space: nowrap; }
.question { flex: 0 1 auto; white-space: nowrap; }
.condensed .question, .condensed .equals { font-size: 88%; }
.wrapping .question { white-space: normal; }
.equals { flex: none; margin: 0 0.4em; }
.answer { flex: 1 0 auto; min-width: 12mm; border-bottom: 0.3mm solid #666; }
.answer.w18 { min-width: 18mm; } .answer.w24 { min-width: 24mm; } .answer.w32 { min-width: 32mm; }
.answer.w44 { min-width: 44mm; } .answer.w60 { min-width: 60mm; }
.root { white-space: nowrap; }
.radicand { display: inline-block; border-top: 0.25mm solid #000; line-height: 0.95; padding: 0.05em 0 0 0.08em; margin-left: -0.16em; }
.paper.compact li { min-height: 15mm; }
.paper.room li { min-height: 27mm; padding-bottom: 16mm; font-size: 12pt; }
.key ol { font-size: 12pt; }
.key li { min-height: 8mm; margin-bottom: 1mm; }
.key .value { flex: 0 1 auto; min-width: 0; font-weight: bold; overflow-wrap: anywhere; }
)";

// The bar of a served page: links along the top, in the page's own fonts,
// gone from the printed sheet.
constexpr std::string_view SCREEN_BAR_STYLE =
    R"(.screen-bar { margin: 0 0 8mm; padding: 2mm 0; border-bottom: 0.3mm solid #999; font-size: 11pt; }
.screen-bar a { margin-right: 6mm; color: #1a4f8b; }
@media print { .screen-bar { display: none; } }
)";

// The layout in millimetres, as the style sheet sets it. The height left for
// questions on a sheet is what the fixed parts leave, less a spare.
constexpr double SHEET_MM = 267;
constexpr double HEADER_MM = 17;
constexpr double STUDENT_MM = 13;
constexpr double NOTE_MM = 8;
constexpr double SECTION_HEADING_MM = 10;
constexpr double SPARE_MM = 3;
constexpr double COLUMN_MM = 85;
constexpr double MM_PER_PT = 25.4 / 72;
constexpr double LINE_HEIGHT = 1.3;
// The number and its margin, in ems; lines after the first start there too.
constexpr double INDENT_EMS = 2.7;
// "=" and its margins, in ems.
constexpr double EQUALS_EMS = 1.4;
// A text that must wrap wastes part of each line at its word breaks.
constexpr double WRAPPED_LINE_USE = 0.8;

// The widths of blanks, in millimetres, each with a class (.w18 ...); the
// first is a blank's width without a class.
constexpr double BLANK_WIDTHS_MM[] = {12, 18, 24, 32, 44, 60};

// How one kind of list sets its questions: in points and millimetres, as the
// style sheet says.
struct ItemMetrics {
  double fontPt;
  double minHeightMm;  // li's min-height
  double belowMm;      // room below the text (padding-bottom)
  double gapMm;        // margin below the item
};
constexpr ItemMetrics COMPACT_ITEM{13, 15, 0, 0};
constexpr ItemMetrics ROOM_ITEM{12, 27, 16, 0};
constexpr ItemMetrics KEY_ITEM{12, 8, 0, 1};

// The width of a question or answer text in ems as the page's first font sets
// it, the signs a page shows for * / - included: its glyphs' own advances,
// measured. Decides whether a question fits its line.
double measuredEms(std::string_view text) {
  constexpr std::string_view SQUARE = "²";
  double ems = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    if (text.compare(i, SQUARE.size(), SQUARE) == 0) {
      ems += 0.411;
    } else if (byte >= 0x80 || byte == '*' || byte == '/') {
      ems += 1.0;  // ×, ÷, √ and the Chinese characters
    } else if (byte >= '0' && byte <= '9') {
      ems += 0.555;
    } else {
      switch (byte) {
        case ' ': ems += 0.224; break;
        case '(':
        case ')': ems += 0.338; break;
        case 'i': ems += 0.275; break;
        case 't': ems += 0.357; break;
        case 's': ems += 0.468; break;
        case 'c': ems += 0.488; break;
        default: ems += 0.61; break;  // n, o, a, and − for -
      }
    }
  }
  return ems;
}

// The width of `text` in ems on the safe side, for the room a sheet keeps for
// it: the other fonts the page names set these characters no more than a
// tenth wider.
double textEms(std::string_view text) { return measuredEms(text) * 1.1; }

// How many lines an item takes: the number with its question and "="
// (`questionEms` wide), then the blank or value of `replyMm`, on the same line
// when it fits beside them, else on lines of its own.
int itemLines(double questionEms, double replyMm, double fontPt) {
  const double em = fontPt * MM_PER_PT;
  const double line = COLUMN_MM - INDENT_EMS * em;
  const double questionMm = questionEms * em;
  int lines = 1;
  double free = line - questionMm;
  if (questionMm > line) {
    // The question wraps, and the lead then takes the whole width.
    lines = static_cast<int>(std::ceil(questionMm / (line * WRAPPED_LINE_USE)));
    free = 0;
  }
  if (replyMm <= free) return lines;
  if (replyMm <= line) return lines + 1;
  return lines + static_cast<int>(std::ceil(replyMm / (line * WRAPPED_LINE_USE)));
}

double itemHeight(const ItemMetrics& metrics, int lines) {
  const double text = lines * metrics.fontPt * MM_PER_PT * LINE_HEIGHT + metrics.belowMm;
  return std::max(metrics.minHeightMm, text) + metrics.gapMm;
}

// The blank for an answer `answer` long at `fontPt`: the narrowest that holds
// it with a little to spare, the widest for anything longer.
std::size_t blankFor(std::string_view answer, double fontPt) {
  const double needed = textEms(answer) * fontPt * MM_PER_PT + 4;
  const std::size_t widths = std::size(BLANK_WIDTHS_MM);
  for (std::size_t i = 0; i < widths; ++i) {
    if (BLANK_WIDTHS_MM[i] >= needed) return i;
  }
  return widths - 1;
}

std::string_view levelClass(std::string_view level) {
  if (level == LEVEL_HIGH) return "high";
  if (level == LEVEL_MIDDLE) return "middle";
  return "primary";
}

std::string numberCell(std::size_t index) { return "<span class=\"number\">" + std::to_string(index + 1) + ".</span>"; }

// A question too long for its line is set a little smaller when it then fits,
// so that nearly every question the generators make stays on one line; a
// question that fits neither way wraps, its number staying with its start.
constexpr double CONDENSED_SIZE = 0.88;
// What a measured width is taken as: other fonts of the list set a little wider.
constexpr double MEASURE_SPARE = 1.04;

enum class LeadFit { Plain, Condensed, Wrapping };

// How the number's question `question` and its "=" are set at `fontPt`; the
// ems the sheet's layout counts for them (on the safe side) go to *shownEms.
LeadFit leadFit(std::string_view question, double fontPt, double* shownEms) {
  const double em = fontPt * MM_PER_PT;
  const double line = COLUMN_MM - INDENT_EMS * em;
  const double measured = (measuredEms(question) + EQUALS_EMS) * MEASURE_SPARE * em;
  *shownEms = textEms(question) + EQUALS_EMS;
  if (measured <= line) {
    *shownEms = std::min(*shownEms, line / em);
    return LeadFit::Plain;
  }
  *shownEms *= CONDENSED_SIZE;
  if (measured * CONDENSED_SIZE <= line) {
    *shownEms = std::min(*shownEms, line / em);
    return LeadFit::Condensed;
  }
  return LeadFit::Wrapping;
}

// The number, the question and "=": one unit that no line break parts.
std::string leadCell(std::size_t index, std::string_view question, LeadFit fit) {
  const std::string_view open = fit == LeadFit::Plain       ? "<span class=\"lead\">"
                                : fit == LeadFit::Condensed ? "<span class=\"lead condensed\">"
                                                            : "<span class=\"lead condensed wrapping\">";
  return std::string(open) + numberCell(index) + "<span class=\"question\">" + displayedQuestion(question) +
         "</span><span class=\"equals\">=</span></span>";
}

// A piece of a sheet's columns: a heading or a question, with the height it
// needs.
struct Block {
  std::string html;
  double heightMm;
  bool heading;
};

// A sheet's fixed parts above its columns and the blocks in each column.
struct Sheet {
  std::string top;
  std::vector<Block> columns[2];
};

double heightOf(const std::vector<Block>& blocks, std::size_t from, std::size_t to) {
  double height = 0;
  for (std::size_t i = from; i < to; ++i) height += blocks[i].heightMm;
  return height;
}

// Lays `blocks` out into columns: down the first column of a sheet, then the
// second, then the next sheet, a heading never last in its column. The
// `room` callback gives the height for blocks on sheet `n` (0-based). The
// last sheet's blocks are shared out between its columns as evenly as their
// order allows. Every sheet takes at least one block, so that a block higher
// than a sheet (no question comes near) still finds a place.
template <typename Room>
void fillSheets(std::vector<Block> blocks, const Room& room, std::vector<Sheet>* sheets) {
  std::vector<std::vector<Block>> columns;
  std::size_t next = 0;
  while (next < blocks.size()) {
    const double height = room(columns.size() / 2);
    std::vector<Block> column;
    double used = 0;
    while (next < blocks.size()) {
      double needed = blocks[next].heightMm;
      if (blocks[next].heading && next + 1 < blocks.size()) needed += blocks[next + 1].heightMm;
      if (!column.empty() && used + needed > height) break;
      used += blocks[next].heightMm;
      column.push_back(std::move(blocks[next++]));
    }
    columns.push_back(std::move(column));
  }
  if (columns.size() % 2 == 1) columns.emplace_back();
  // Share the last sheet's blocks out: the first column takes the shortest
  // start that leaves the second no higher than it, when that fits the sheet.
  std::vector<Block>& first = columns[columns.size() - 2];
  std::vector<Block>& second = columns.back();
  const double lastRoom = room(columns.size() / 2 - 1);
  std::vector<Block> all = std::move(first);
  const std::size_t filled = all.size();
  for (Block& block : second) all.push_back(std::move(block));
  std::size_t split = filled;
  for (std::size_t k = 0; k <= all.size(); ++k) {
    if (k > 0 && all[k - 1].heading) continue;
    if (heightOf(all, 0, k) >= heightOf(all, k, all.size())) {
      if (heightOf(all, 0, k) <= lastRoom) split = k;
      break;
    }
  }
  first.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(all.begin() + split));
  second.assign(std::make_move_iterator(all.begin() + split), std::make_move_iterator(all.end()));
  sheets->resize(columns.size() / 2);
  for (std::size_t i = 0; i < columns.size(); ++i) (*sheets)[i / 2].columns[i % 2] = std::move(columns[i]);
}

std::string columnHtml(const std::vector<Block>& blocks) {
  std::string html = "<div>\n";
  bool inList = false;
  for (const Block& block : blocks) {
    if (block.heading == inList) {
      html += inList ? "</ol>\n" : "<ol>\n";
      inList = !inList;
    }
    html += block.html;
  }
  if (inList) html += "</ol>\n";
  return html + "</div>\n";
}

std::string versionTitle(char version) { return version == 0 ? std::string() : std::string(1, version) + "卷"; }

// The header of one sheet: the title, then when, the code and the page.
std::string sheetHeader(const std::string& title, const std::string& details, std::size_t sheet, std::size_t sheets) {
  return "<header>\n<h1>" + title + "</h1>\n<p class=\"when\">" + details + "　第" + std::to_string(sheet + 1) +
         "页/共" + std::to_string(sheets) + "页</p>\n</header>\n";
}

std::string sheetsHtml(const std::vector<Sheet>& sheets, const std::string& title, const std::string& details) {
  std::string html;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    html += "<section class=\"sheet\">\n" + sheetHeader(title, details, i, sheets.size()) + sheets[i].top +
            "<div class=\"columns\">\n" + columnHtml(sheets[i].columns[0]) + columnHtml(sheets[i].columns[1]) +
            "</div>\n</section>\n";
  }
  return html;
}

std::string angleNote(KeyAngles angles) {
  return angles == KeyAngles::Radians
             ? "<p class=\"note\">sin、cos、tan 括号中的数按弧度计算（题目中的数没有单位）。</p>\n"
             : "<p class=\"note\">sin、cos、tan 括号中的数按角度（度）计算。</p>\n";
}

constexpr std::string_view STUDENT_LINE =
    "<p class=\"student\">姓名 <span class=\"blank\">____</span> 班级 <span class=\"blank\">____</span> "
    "日期 <span class=\"blank\">____</span> 得分 <span class=\"blank\">____</span></p>\n";

// The document up to and including the opening of its body.
std::string documentStart(std::string_view title, std::string_view mark, std::string_view bodyClass,
                          std::string_view screenBar) {
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Nothing may load or run: the page is printed as it stands.
  html += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
  html += std::string(MARK_OPEN) + std::string(mark) + "\">\n";
  html += "<title>" + std::string(title) + "</title>\n";
  html += "<style>\n" + std::string(STYLE) + "</style>\n";
  if (!screenBar.empty()) html += "<style>\n" + std::string(SCREEN_BAR_STYLE) + "</style>\n";
  html += "</head>\n<body class=\"" + std::string(bodyClass) + "\">\n";
  if (!screenBar.empty()) html += "<nav class=\"screen-bar\">" + std::string(screenBar) + "</nav>\n";
  return html;
}

constexpr std::string_view DOCUMENT_END = "</body>\n</html>\n";

bool roomToWork(const PaperPage& page, PageLayout layout) {
  return page.level != LEVEL_PRIMARY || layout == PageLayout::RoomToWork;
}

// The sheets of one paper's questions, lettered `version` (0 for none).
std::string paperSheets(const PaperPage& page, char version, PageLayout layout) {
  const KeyAngles angles = anglesOf(page);
  std::size_t bad = 0;
  std::optional<std::vector<std::string>> answers = answerTexts(page.questions, angles, &bad);
  // A text that is no question still gets its page, with the narrowest blanks.
  if (!answers.has_value()) answers.emplace(page.questions.size());
  const bool room = roomToWork(page, layout);
  const ItemMetrics& metrics = room ? ROOM_ITEM : COMPACT_ITEM;
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < page.questions.size(); ++i) {
    double questionEms = 0;
    const LeadFit fit = leadFit(page.questions[i], metrics.fontPt, &questionEms);
    std::string item = "<li>" + leadCell(i, page.questions[i], fit);
    int lines = itemLines(questionEms, 0, metrics.fontPt);
    // With room to work the answer goes in the room below: no blank.
    if (!room) {
      const std::size_t blank = blankFor((*answers)[i], metrics.fontPt);
      lines = itemLines(questionEms, BLANK_WIDTHS_MM[blank], metrics.fontPt);
      item += "<span class=\"answer" +
              (blank == 0 ? std::string() : " w" + std::to_string(static_cast<int>(BLANK_WIDTHS_MM[blank]))) +
              "\"></span>";
    }
    blocks.push_back({item + "</li>\n", itemHeight(metrics, lines), false});
  }
  const bool high = page.level == LEVEL_HIGH;
  const auto roomOn = [high](std::size_t sheet) {
    return SHEET_MM - HEADER_MM - (sheet == 0 ? STUDENT_MM : 0) - (high ? NOTE_MM : 0) - SPARE_MM;
  };
  std::vector<Sheet> sheets;
  fillSheets(std::move(blocks), roomOn, &sheets);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    sheets[i].top = (i == 0 ? std::string(STUDENT_LINE) : std::string()) + (high ? angleNote(angles) : std::string());
  }
  std::string title = pageHeading(page);
  if (version != 0) title += " " + versionTitle(version);
  return sheetsHtml(sheets, title, paperWhen(page) + "　试卷编号 " + htmlEscaped(page.code));
}

std::string keyItem(std::size_t index, std::string_view question, std::string_view answer, double* heightMm) {
  const double em = KEY_ITEM.fontPt * MM_PER_PT;
  // The value is bold: a little wider than its text.
  const double valueMm = textEms(answer) * 1.1 * em;
  double questionEms = 0;
  const LeadFit fit = leadFit(question, KEY_ITEM.fontPt, &questionEms);
  *heightMm = itemHeight(KEY_ITEM, itemLines(questionEms, valueMm, KEY_ITEM.fontPt));
  return "<li>" + leadCell(index, question, fit) + "<span class=\"value\">" + displayedAnswer(answer) +
         "</span></li>\n";
}

void addKeyItems(const PaperPage& page, const std::vector<std::string>& answers, std::vector<Block>* blocks) {
  for (std::size_t i = 0; i < page.questions.size(); ++i) {
    double height = 0;
    std::string html = keyItem(i, page.questions[i], i < answers.size() ? answers[i] : std::string(), &height);
    blocks->push_back({std::move(html), height, false});
  }
}

std::string markOfPapers(PageKind kind, const std::vector<PaperPage>& pages) {
  std::string mark = kind == PageKind::Paper ? "versions page" : "versions key";
  for (const PaperPage& page : pages) {
    mark += ' ';
    mark += htmlEscaped(page.fileName);
    mark += " sha256:";
    mark += page.contentDigest;
  }
  return mark;
}

std::string bodyClass(PageKind kind, const PaperPage& page, PageLayout layout) {
  if (kind == PageKind::AnswerKey) return "key " + std::string(levelClass(page.level));
  return "paper " + std::string(levelClass(page.level)) + (roomToWork(page, layout) ? " room" : " compact");
}

char letterOf(std::size_t index) { return static_cast<char>('A' + index); }

}  // namespace

std::string htmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

namespace {

// `text` escaped, with the minus sign − for -, × and ÷ for * and / when
// `operators`, and every √ with the number after it under a bar.
std::string displayed(std::string_view text, bool operators) {
  std::string shown;
  const std::string escaped = htmlEscaped(text);
  constexpr std::string_view ROOT = "√";
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (escaped.compare(i, ROOT.size(), ROOT) == 0) {
      std::size_t end = i + ROOT.size();
      while (end < escaped.size() && escaped[end] >= '0' && escaped[end] <= '9') ++end;
      if (end > i + ROOT.size()) {
        shown += "<span class=\"root\">√<span class=\"radicand\">" +
                 escaped.substr(i + ROOT.size(), end - i - ROOT.size()) + "</span></span>";
        i = end - 1;
        continue;
      }
    }
    switch (c) {
      case '*': shown += operators ? "×" : "*"; break;
      case '/': shown += operators ? "÷" : "/"; break;
      case '-': shown += "−"; break;
      default: shown += c;
    }
  }
  return shown;
}

}  // namespace

std::string displayedQuestion(std::string_view questionText) { return displayed(questionText, true); }

std::string displayedAnswer(std::string_view answerText) { return displayed(answerText, false); }

KeyAngles anglesOf(const PaperPage& page) {
  return page.record.has_value() && page.record->options.degrees ? KeyAngles::Degrees : KeyAngles::Radians;
}

char versionOf(const PaperPage& page) { return page.record.has_value() ? page.record->version : 0; }

std::string pageHeading(const PaperPage& page) { return std::string(page.level) + "数学练习"; }

std::string paperWhen(const PaperPage& page) {
  if (!page.time.has_value()) {
    std::string_view stem = page.fileName;
    if (stem.ends_with(PAPER_FILE_SUFFIX)) stem.remove_suffix(PAPER_FILE_SUFFIX.size());
    return htmlEscaped(stem);
  }
  const PaperTime& t = *page.time;
  char when[96];
  std::snprintf(when, sizeof when, "%d年%d月%d日 %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::string text = when;
  if (t.sequence > 1) text += "（第" + std::to_string(t.sequence) + "份）";
  return text;
}

// The text of a style element is what follows its start tag: the line break too.
std::string_view pageStyleSheet() {
  static const std::string text = "\n" + std::string(STYLE);
  return text;
}

std::string_view screenBarStyleSheet() {
  static const std::string text = "\n" + std::string(SCREEN_BAR_STYLE);
  return text;
}

std::string paperPageHtml(const PaperPage& page, std::string_view screenBar, PageLayout layout) {
  std::string html = documentStart(pageHeading(page) + " " + paperWhen(page), pageMark(PageKind::Paper, page),
                                   bodyClass(PageKind::Paper, page, layout), screenBar);
  return html + paperSheets(page, versionOf(page), layout) + std::string(DOCUMENT_END);
}

std::string answerKeyHtml(const PaperPage& page, const std::vector<std::string>& answers, KeyAngles angles,
                          std::string_view screenBar) {
  const char version = versionOf(page);
  std::string title = pageHeading(page) + (version != 0 ? " " + versionTitle(version) : std::string()) + " 答案";
  std::string html = documentStart(pageHeading(page) + " 答案 " + paperWhen(page), pageMark(PageKind::AnswerKey, page),
                                   bodyClass(PageKind::AnswerKey, page, {}), screenBar);
  std::vector<Block> blocks;
  addKeyItems(page, answers, &blocks);
  const bool high = page.level == LEVEL_HIGH;
  const auto roomOn = [high](std::size_t) { return SHEET_MM - HEADER_MM - (high ? NOTE_MM : 0) - SPARE_MM; };
  std::vector<Sheet> sheets;
  fillSheets(std::move(blocks), roomOn, &sheets);
  if (high) {
    for (Sheet& sheet : sheets) sheet.top = angleNote(angles);
  }
  html += sheetsHtml(sheets, title, paperWhen(page) + "　试卷编号 " + htmlEscaped(page.code));
  return html + std::string(DOCUMENT_END);
}

std::string versionsPageHtml(const std::vector<PaperPage>& versions, std::string_view screenBar, PageLayout layout) {
  const PaperPage& first = versions.front();
  std::string html =
      documentStart(pageHeading(first) + " " + paperWhen(first) + " 共" + std::to_string(versions.size()) + "卷",
                    versionsMark(PageKind::Paper, versions), bodyClass(PageKind::Paper, first, layout), screenBar);
  for (std::size_t i = 0; i < versions.size(); ++i) html += paperSheets(versions[i], letterOf(i), layout);
  return html + std::string(DOCUMENT_END);
}

std::string versionsKeyHtml(const std::vector<PaperPage>& versions,
                            const std::vector<std::vector<std::string>>& answers, std::string_view screenBar) {
  const PaperPage& first = versions.front();
  bool anyHigh = false;
  bool mixedAngles = false;
  for (const PaperPage& version : versions) {
    anyHigh = anyHigh || version.level == LEVEL_HIGH;
    mixedAngles = mixedAngles || anglesOf(version) != anglesOf(first);
  }
  std::string html =
      documentStart(pageHeading(first) + " 答案 " + paperWhen(first) + " 共" + std::to_string(versions.size()) + "卷",
                    versionsMark(PageKind::AnswerKey, versions), bodyClass(PageKind::AnswerKey, first, {}), screenBar);
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const PaperPage& version = versions[i];
    std::string heading = "<h2>" + versionTitle(letterOf(i)) + "　试卷编号 " + htmlEscaped(version.code);
    // Versions that take their angles differently each say their own.
    if (version.level == LEVEL_HIGH && mixedAngles) {
      heading += anglesOf(version) == KeyAngles::Radians ? "　（按弧度）" : "　（按角度）";
    }
    blocks.push_back({heading + "</h2>\n", SECTION_HEADING_MM, true});
    addKeyItems(version, i < answers.size() ? answers[i] : std::vector<std::string>(), &blocks);
  }
  const bool note = anyHigh && !mixedAngles;
  const auto roomOn = [note](std::size_t) { return SHEET_MM - HEADER_MM - (note ? NOTE_MM : 0) - SPARE_MM; };
  std::vector<Sheet> sheets;
  fillSheets(std::move(blocks), roomOn, &sheets);
  if (note) {
    for (Sheet& sheet : sheets) sheet.top = angleNote(anglesOf(first));
  }
  std::string letters;
  for (std::size_t i = 0; i < versions.size(); ++i) letters += (i == 0 ? "" : "、") + versionTitle(letterOf(i));
  html += sheetsHtml(sheets, pageHeading(first) + " 答案", paperWhen(first) + "　" + letters);
  return html + std::string(DOCUMENT_END);
}

std::string versionsMark(PageKind kind, const std::vector<PaperPage>& versions) { return markOfPapers(kind, versions); }

std::string pageMark(PageKind kind, const PaperPage& page) {
  return std::string(kind == PageKind::Paper ? "page " : "key ") + htmlEscaped(page.fileName) +
         " sha256:" + page.contentDigest;
}

std::optional<std::string> pageMarkOf(std::string_view html) {
  // The mark stands in the head, near the start; a file that is not a page is
  // looked at no further than that.
  const std::size_t open = html.substr(0, 4096).find(MARK_OPEN);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t start = open + MARK_OPEN.size();
  const std::size_t end = html.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(html.substr(start, end - start));
}

}  // namespace qinghe
