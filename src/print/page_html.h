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
//
// The questions are laid out here into sheets, one per printed A4 page, each
// of a fixed height in millimetres: the browser never breaks a page itself.
// Every sheet repeats the title (with the version letter of a version), the
// paper code and "第1页/共2页"; the first sheet of a paper also carries the
// line for the student's name. How many questions a sheet takes follows from
// the height each one needs, estimated from its text (and its answer) on the
// safe side, so that a sheet never overflows.

/// Which of the two pages of a paper.
enum class PageKind {
  Paper,      ///< the questions, with a line for the student's name and room to answer
  AnswerKey,  ///< the same questions, each with its value
};

/// How the key took the numbers inside sin, cos and tan.
enum class KeyAngles { Radians, Degrees };

/// How a 小学 paper page lays out its questions; 初中 and 高中 papers always
/// give each question room below it.
enum class PageLayout {
  Compact,     ///< a line per question with a blank for the answer: 30 on one sheet
  RoomToWork,  ///< room below each question to work the answer out
};

/// The angles of `page`: degrees when its record says so, else radians.
KeyAngles anglesOf(const PaperPage& page);

/// The version letter of `page` from its record ('A', 'B', ...); 0 for a
/// paper that is no version.
char versionOf(const PaperPage& page);

/// `text` with &, <, >, " and ' replaced by character references.
std::string htmlEscaped(std::string_view text);

/// A question text as a page shows it, escaped: × for *, ÷ for / and the minus
/// sign − for -, and every √ with a bar over its whole number:
/// <span class="root">√<span class="radicand">80</span></span>.
std::string displayedQuestion(std::string_view questionText);

/// An answer text as a key shows it, escaped: the minus sign − for -, and √
/// as in displayedQuestion ("/" stays the fraction's slash).
std::string displayedAnswer(std::string_view answerText);

/// The heading of the pages of `page`: "小学数学练习" and the like.
std::string pageHeading(const PaperPage& page);

/// When the paper was saved, for people: "2024年3月7日 09:05:02" (and "（第2份）"
/// for a second paper of that second); the file name without ".txt" when the
/// name holds no time.
std::string paperWhen(const PaperPage& page);

/// The page with the questions of `page`, in `layout` at 小学. At 高中 every
/// sheet says how the angles are taken (anglesOf). Each blank is long enough
/// for the question's answer (answer_key.h, in those angles). A page served to
/// a browser may carry `screenBar`, HTML (escaped by the caller) shown at the
/// top on the screen and never printed, with the style sheet
/// screenBarStyleSheet() in the page beside pageStyleSheet(); without one the
/// page is exactly the file qinghe-print writes.
std::string paperPageHtml(const PaperPage& page, std::string_view screenBar = {},
                          PageLayout layout = PageLayout::Compact);

/// The text of the style element of every page, for a server that allows it
/// by its hash in a content security policy.
std::string_view pageStyleSheet();
/// The text of the second style element that a page with a screen bar carries.
std::string_view screenBarStyleSheet();

/// The answer key of `page`: `answers` holds the value text of each question,
/// in paper order (as many as page.questions), shown as displayedAnswer does.
/// At 高中 it says at its top how the angles were taken. A line breaks, where
/// it must, only between the question and "= value". `screenBar` as for
/// paperPageHtml.
std::string answerKeyHtml(const PaperPage& page, const std::vector<std::string>& answers, KeyAngles angles,
                          std::string_view screenBar = {});

/// The versions of a set for a class as one page to print: `versions` in the
/// order given, lettered A, B, ... in that order (whatever their records say),
/// each from a new sheet, with its letter and its code on every one of its
/// sheets and its sheets numbered on their own. Requires 1 to 26 versions.
std::string versionsPageHtml(const std::vector<PaperPage>& versions, std::string_view screenBar = {},
                             PageLayout layout = PageLayout::Compact);

/// The one key of `versions` (lettered as versionsPageHtml does): a section
/// per version headed with its letter and code, its angles as anglesOf says.
/// `answers[i]` holds the value texts of versions[i], taken in those angles.
std::string versionsKeyHtml(const std::vector<PaperPage>& versions,
                            const std::vector<std::vector<std::string>>& answers, std::string_view screenBar = {});

/// What a page of `kind` made from `page` carries to name its paper: the kind,
/// the paper file's name and its digest. Two pages carry the same mark exactly
/// when they are the same kind of page of the same paper.
std::string pageMark(PageKind kind, const PaperPage& page);

/// The mark of a page of `kind` made from `versions` together: the kind and
/// every paper's name and digest in order. No page of a single paper carries
/// it, and it equals another exactly for the same papers in the same order.
std::string versionsMark(PageKind kind, const std::vector<PaperPage>& versions);

/// The mark that an existing page file's bytes carry, as pageMark made it;
/// nothing when they carry none (a file this program did not write).
std::optional<std::string> pageMarkOf(std::string_view html);

}  // namespace qinghe
