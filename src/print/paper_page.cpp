/*
 * Turns a paper file's bytes into a PaperPage. Size and encoding are checked before the lines are
 * parsed into questions; level and code then come from those questions, the digest from the raw
 * bytes.
 */
#include "print/paper_page.h"

#include "levels/level.h"
#include "print/content_hash.h"
#include "text/utf8.h"

namespace qinghe {

PaperProblem readPaperPage(std::string_view fileName, std::string_view content, PaperPage* page,
                           std::size_t* lineNumber) {
  if (content.size() > MAX_PAPER_BYTES) return PaperProblem::TooLarge;
  // Only valid UTF-8 goes on a page, so that every page is valid text for the browser.
  if (!isValidUtf8(content)) return PaperProblem::NotUtf8;
  page->questions.clear();
  std::size_t number = 0;
  std::size_t badLine = 0;
  splitPaperLines(content, true, [&](std::string_view line) {
    ++number;
    // The callback cannot stop the split, so lines after the first bad one are skipped here.
    if (badLine != 0 || line.empty()) return;
    const std::optional<std::string_view> text = questionTextOfLine(line);
    if (text.has_value()) {
      page->questions.emplace_back(*text);
    } else {
      badLine = number;
    }
  });
  if (badLine != 0) {
    *lineNumber = badLine;
    return PaperProblem::NotNumbered;
  }
  if (page->questions.empty()) return PaperProblem::NoQuestion;
  page->fileName = std::string(fileName);
  page->time = paperTimeOfFileName(fileName);
  page->contentDigest = sha256Hex(content);
  page->level = levelOfQuestions(page->questions);
  page->code = paperCode(page->questions);
  // Drops the record of an earlier paper when *page is reused; the caller fills it afterwards.
  page->record.reset();
  return PaperProblem::None;
}

std::string_view levelOfQuestions(const std::vector<std::string>& questions) {
  bool squareOrRoot = false;
  for (const std::string& question : questions) {
    if (question.find("sin(") != std::string::npos || question.find("cos(") != std::string::npos ||
        question.find("tan(") != std::string::npos) {
      return LEVEL_HIGH;
    }
    // Only noted, not returned: a later question may still hold sin( and make it LEVEL_HIGH.
    if (question.find("²") != std::string::npos || question.find("√") != std::string::npos) squareOrRoot = true;
  }
  return squareOrRoot ? LEVEL_MIDDLE : LEVEL_PRIMARY;
}

}  // namespace qinghe
