/*
 * Checks a paper file's bytes and builds the page data from them. Size and encoding are tested
 * first, then each line is parsed into a question, and only a paper that passes gets its name,
 * time, digest and level. The level is worked out from the parsed questions, so it comes last.
 */
#include "print/paper_page.h"

#include "levels/level.h"
#include "print/content_hash.h"

namespace qinghe {

namespace {

// True when `text` is well-formed UTF-8 (shortest forms, no surrogates, up to
// U+10FFFF), so that every page is valid text for the browser.
bool isUtf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    // These bounds apply to the second byte only; later ones take 80 to BF. E0 raises low to A0,
    // so the overlong E0 80 80 fails, and ED lowers high to 9F, which shuts out surrogates such as
    // ED A0 80.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before the loop could read past it.
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

PaperProblem readPaperPage(std::string_view fileName, std::string_view content, PaperPage* page,
                           std::size_t* lineNumber) {
  if (content.size() > MAX_PAPER_BYTES) return PaperProblem::TooLarge;
  if (!isUtf8(content)) return PaperProblem::NotUtf8;
  page->questions.clear();
  std::size_t number = 0;
  std::size_t badLine = 0;
  splitPaperLines(content, true, [&](std::string_view line) {
    ++number;
    // Empty lines are counted before they are skipped, so number matches the line in the file.
    // After the first bad line the rest are passed over, which keeps badLine at the earliest one.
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
  return PaperProblem::None;
}

std::string_view levelOfQuestions(const std::vector<std::string>& questions) {
  bool squareOrRoot = false;
  for (const std::string& question : questions) {
    if (question.find("sin(") != std::string::npos || question.find("cos(") != std::string::npos ||
        question.find("tan(") != std::string::npos) {
      return LEVEL_HIGH;
    }
    // Only noted, not returned, because a later question may still hold sin, cos or tan, which
    // outranks it.
    if (question.find("²") != std::string::npos || question.find("√") != std::string::npos) squareOrRoot = true;
  }
  return squareOrRoot ? LEVEL_MIDDLE : LEVEL_PRIMARY;
}

}  // namespace qinghe
