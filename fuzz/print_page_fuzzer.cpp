// Fuzzes the pages of qinghe-print on any file content: reading it as a paper,
// and for a paper its page and its key, whose every text from the file must
// come out escaped, one list item per question, with the mark of its paper.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/answer_key.h"
#include "print/page_html.h"
#include "print/paper_page.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "print page invariant broken: %s\n", what);
  std::abort();
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

// `text` without the bars of square roots that displayedQuestion puts in.
std::string withoutRoots(std::string_view text) {
  constexpr std::string_view ROOT_OPEN = "<span class=\"root\">√<span class=\"radicand\">";
  constexpr std::string_view ROOT_CLOSE = "</span></span>";
  std::string plain;
  std::size_t at = 0;
  for (std::size_t open = text.find(ROOT_OPEN); open != std::string_view::npos; open = text.find(ROOT_OPEN, at)) {
    const std::size_t close = text.find(ROOT_CLOSE, open);
    check(close != std::string_view::npos, "a square root is not closed");
    plain += std::string(text.substr(at, open - at)) + "√" +
             std::string(text.substr(open + ROOT_OPEN.size(), close - open - ROOT_OPEN.size()));
    at = close + ROOT_CLOSE.size();
  }
  return plain + std::string(text.substr(at));
}

// Every question span holds text only, besides the bars of square roots: no
// markup and no quote from the file.
void checkQuestionSpans(std::string_view html, std::size_t questions) {
  constexpr std::string_view OPEN = "<span class=\"question\">";
  constexpr std::string_view CLOSE = "</span><span class=\"equals\">";
  std::size_t spans = 0;
  for (std::size_t at = html.find(OPEN); at != std::string_view::npos; at = html.find(OPEN, at + 1)) {
    const std::size_t start = at + OPEN.size();
    const std::size_t end = html.find(CLOSE, start);
    check(end != std::string_view::npos, "a question span is not closed");
    const std::string inside = withoutRoots(html.substr(start, end - start));
    check(inside.find_first_of("<>\"'") == std::string::npos, "markup or a quote inside a question");
    ++spans;
  }
  check(spans == questions, "not one question span per question");
}

void checkPage(std::string_view html, const qinghe::PaperPage& page, qinghe::PageKind kind) {
  check(count(html, "<li>") == page.questions.size(), "not one list item per question");
  check(html.find("<script") == std::string_view::npos, "a script element");
  check(qinghe::pageMarkOf(html) == qinghe::pageMark(kind, page), "the mark does not read back");
  checkQuestionSpans(html, page.questions.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  // The first line names the paper file, as a folder listing could.
  const std::size_t newline = content.find('\n');
  const std::string_view fileName = newline == std::string_view::npos ? content : content.substr(0, newline);
  const std::string_view paper = newline == std::string_view::npos ? std::string_view() : content.substr(newline + 1);

  qinghe::PaperPage page;
  std::size_t line = 0;
  if (qinghe::readPaperPage(fileName, paper, &page, &line) != qinghe::PaperProblem::None) return 0;
  check(!page.questions.empty(), "a paper without questions");
  checkPage(qinghe::paperPageHtml(page), page, qinghe::PageKind::Paper);

  std::size_t bad = 0;
  std::optional<std::vector<std::string>> answers =
      qinghe::answerTexts(page.questions, qinghe::KeyAngles::Radians, &bad);
  if (!answers.has_value()) {
    check(bad < page.questions.size(), "the text that is no question is out of range");
    answers = std::vector<std::string>(page.questions.size(), "<&>");
  }
  checkPage(qinghe::answerKeyHtml(page, *answers, qinghe::KeyAngles::Radians), page, qinghe::PageKind::AnswerKey);

  // The paper printed twice together: one list item per question of each.
  const std::vector<qinghe::PaperPage> versions = {page, page};
  const std::string together = qinghe::versionsPageHtml(versions);
  check(count(together, "<li>") == 2 * page.questions.size(), "not one list item per question of each version");
  check(qinghe::pageMarkOf(together) == qinghe::versionsMark(qinghe::PageKind::Paper, versions),
        "the mark of versions does not read back");
  checkQuestionSpans(together, 2 * page.questions.size());
  return 0;
}
