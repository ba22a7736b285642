#include "print/page_html.h"

#include <cstdio>

#include "levels/level.h"

namespace qinghe {

namespace {

// The name of the meta element that carries a page's mark.
constexpr std::string_view MARK_OPEN = "<meta name=\"qinghe-paper\" content=\"";

// One style sheet for both pages. A4 with margins that every printer can
// print; the questions in two columns. At 小学 a question is one short line
// with a blank to write the answer on, and 30 of them fill one page; at 初中
// and 高中 each question gets room below it to work the answer out, and 30 of
// them fill two pages. A line of the key breaks, where it must, only between
// the question and its value. Sizes are in millimetres and points, so that the screen
// shows the page as it prints.
constexpr std::string_view STYLE = R"(@page { size: A4; margin: 14mm 15mm; }
* { box-sizing: border-box; }
html { color: #000; background: #fff; font-family: "Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "Microsoft YaHei", "PingFang SC", "WenQuanYi Micro Hei", sans-serif; }
body { margin: 0 auto; width: 180mm; font-size: 13pt; line-height: 1.3; }
@media screen { body { padding: 12mm 0; } }
header { text-align: center; }
h1 { font-size: 18pt; margin: 0; font-weight: bold; letter-spacing: 0.1em; }
.when { margin: 1mm 0 0; font-size: 10pt; }
.student { margin: 6mm 0 7mm; font-size: 12pt; white-space: nowrap; }
.blank { display: inline-block; width: 27mm; margin-right: 5mm; border-bottom: 0.3mm solid #000; color: transparent; }
.note { margin: 4mm 0 5mm; font-size: 10.5pt; text-align: center; }
ol { list-style: none; margin: 0; padding: 0; columns: 2; column-gap: 10mm; }
li { break-inside: avoid; display: flex; align-items: baseline; }
.number { flex: none; width: 2.2em; text-align: right; margin-right: 0.5em; }
.question { flex: none; white-space: nowrap; }
.equals { flex: none; margin: 0 0.4em; }
.answer { flex: auto; min-width: 12mm; border-bottom: 0.3mm solid #666; }
.paper.primary li { height: 15mm; }
.paper.middle li, .paper.high li { height: 27mm; font-size: 12pt; }
.paper.middle .answer, .paper.high .answer { border-bottom: none; }
.key ol { font-size: 12pt; }
.key li { display: block; min-height: 8mm; margin-bottom: 1mm; padding-left: 2.7em; text-indent: -2.7em; }
.key .number { display: inline-block; }
.key .value { font-weight: bold; white-space: nowrap; }
@media print { body { width: auto; } }
)";

// The bar of a served page: links along the top, in the page's own fonts,
// gone from the printed sheet.
constexpr std::string_view SCREEN_BAR_STYLE =
    R"(.screen-bar { margin: 0 0 8mm; padding: 2mm 0; border-bottom: 0.3mm solid #999; font-size: 11pt; }
.screen-bar a { margin-right: 6mm; color: #1a4f8b; }
@media print { .screen-bar { display: none; } }
)";

std::string_view levelClass(std::string_view level) {
  if (level == LEVEL_HIGH) return "high";
  if (level == LEVEL_MIDDLE) return "middle";
  return "primary";
}

// The document up to and including the opening of the list of questions.
std::string pageStart(const PaperPage& page, PageKind kind, std::string_view screenBar) {
  const std::string heading = pageHeading(page) + (kind == PageKind::AnswerKey ? " 答案" : "");
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Nothing may load or run: the page is printed as it stands.
  html += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
  html += std::string(MARK_OPEN) + pageMark(kind, page) + "\">\n";
  html += "<title>" + heading + " " + paperWhen(page) + "</title>\n";
  html += "<style>\n" + std::string(STYLE) + "</style>\n";
  if (!screenBar.empty()) html += "<style>\n" + std::string(SCREEN_BAR_STYLE) + "</style>\n";
  html += "</head>\n";
  html += "<body class=\"" + std::string(kind == PageKind::Paper ? "paper " : "key ") +
          std::string(levelClass(page.level)) + "\">\n";
  if (!screenBar.empty()) html += "<nav class=\"screen-bar\">" + std::string(screenBar) + "</nav>\n";
  html += "<header>\n<h1>" + heading + "</h1>\n<p class=\"when\">" + paperWhen(page) + "</p>\n</header>\n";
  return html;
}

std::string numberCell(std::size_t index) { return "<span class=\"number\">" + std::to_string(index + 1) + ".</span>"; }

constexpr std::string_view PAGE_END = "</ol>\n</body>\n</html>\n";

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

std::string displayedQuestion(std::string_view questionText) {
  std::string shown;
  for (const char c : htmlEscaped(questionText)) {
    switch (c) {
      case '*': shown += "×"; break;
      case '/': shown += "÷"; break;
      case '-': shown += "−"; break;
      default: shown += c;
    }
  }
  return shown;
}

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

std::string paperPageHtml(const PaperPage& page, std::string_view screenBar) {
  std::string html = pageStart(page, PageKind::Paper, screenBar);
  html +=
      "<p class=\"student\">姓名 <span class=\"blank\">____</span> 班级 <span class=\"blank\">____</span> "
      "日期 <span class=\"blank\">____</span> 得分 <span class=\"blank\">____</span></p>\n<ol>\n";
  for (std::size_t i = 0; i < page.questions.size(); ++i) {
    html += "<li>" + numberCell(i) + "<span class=\"question\">" + displayedQuestion(page.questions[i]) +
            "</span><span class=\"equals\">=</span><span class=\"answer\"></span></li>\n";
  }
  return html + std::string(PAGE_END);
}

std::string answerKeyHtml(const PaperPage& page, const std::vector<std::string>& answers, KeyAngles angles,
                          std::string_view screenBar) {
  std::string html = pageStart(page, PageKind::AnswerKey, screenBar);
  if (page.level == LEVEL_HIGH) {
    html += angles == KeyAngles::Radians
                ? "<p class=\"note\">sin、cos、tan 括号中的数按弧度计算（题目中的数没有单位）。</p>\n"
                : "<p class=\"note\">sin、cos、tan 括号中的数按角度（度）计算。</p>\n";
  }
  html += "<ol>\n";
  for (std::size_t i = 0; i < page.questions.size(); ++i) {
    std::string value;
    // A negative value wears the same minus sign as the questions.
    for (const char c : i < answers.size() ? htmlEscaped(answers[i]) : std::string()) {
      value += c == '-' ? std::string("−") : std::string(1, c);
    }
    html += "<li>" + numberCell(i) + "<span class=\"question\">" + displayedQuestion(page.questions[i]) +
            "</span><span class=\"equals\">=</span><wbr><span class=\"value\">" + value + "</span></li>\n";
  }
  return html + std::string(PAGE_END);
}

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
