#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/paper_page.h"

namespace qinghe {

// The pages of a paper as self-contained HTML files: one style sheet in the
// page (A4, for printing), no script, nothing loaded from anywhere (a content
// security policy forbids it), fonts from the system. Every text that comes
// from a file (question texts, the paper's name) is escaped.

/// Which of the two pages of a paper.
enum class PageKind {
  Paper,      ///< the questions, with a line for the student's name and room to answer
  AnswerKey,  ///< the same questions, each with its value
};

/// How the key took the numbers inside sin, cos and tan.
enum class KeyAngles { Radians, Degrees };

/// `text` with &, <, >, " and ' replaced by character references.
std::string htmlEscaped(std::string_view text);

/// A question text as a page shows it, escaped: × for *, ÷ for / and the minus
/// sign − for -.
std::string displayedQuestion(std::string_view questionText);

/// The heading of the pages of `page`: "小学数学练习" and the like.
std::string pageHeading(const PaperPage& page);

/// When the paper was saved, for people: "2024年3月7日 09:05:02" (and "（第2份）"
/// for a second paper of that second); the file name without ".txt" when the
/// name holds no time.
std::string paperWhen(const PaperPage& page);

/// The page with the questions of `page`. A page served to a browser may carry
/// `screenBar`, HTML (escaped by the caller) shown at the top on the screen and
/// never printed, with the style sheet screenBarStyleSheet() in the page beside
/// pageStyleSheet(); without one the page is exactly the file qinghe-print
/// writes.
std::string paperPageHtml(const PaperPage& page, std::string_view screenBar = {});

/// The text of the style element of every page, for a server that allows it
/// by its hash in a content security policy.
std::string_view pageStyleSheet();
/// The text of the second style element that a page with a screen bar carries.
std::string_view screenBarStyleSheet();

/// The answer key of `page`: `answers` holds the value text of each question,
/// in paper order (as many as page.questions), shown escaped and with the minus
/// sign − for -. At 高中 it says at its top how the angles were taken.
/// `screenBar` as for paperPageHtml.
std::string answerKeyHtml(const PaperPage& page, const std::vector<std::string>& answers, KeyAngles angles,
                          std::string_view screenBar = {});

/// What a page of `kind` made from `page` carries to name its paper: the kind,
/// the paper file's name and its digest. Two pages carry the same mark exactly
/// when they are the same kind of page of the same paper.
std::string pageMark(PageKind kind, const PaperPage& page);

/// The mark that an existing page file's bytes carry, as pageMark made it;
/// nothing when they carry none (a file this program did not write).
std::optional<std::string> pageMarkOf(std::string_view html);

}  // namespace qinghe
