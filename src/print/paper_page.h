#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/paper_record.h"
#include "formats/paper_format.h"

namespace qinghe {

/// One paper as its pages show it: its questions, the level they belong to,
/// what its file name and bytes tell (the time it was saved, and the digest
/// that names it in every page made from it), and what the record beside it
/// says. Built by readPaperPage; whoever read the file fills `record` from
/// readPaperRecord. The renderers in print/page_html.h take it as it is.
struct PaperPage {
  std::string fileName;                ///< the paper file's own name, "2024-03-07-09-05-02.txt"
  std::optional<PaperTime> time;       ///< from fileName; none for a name the program did not make
  std::string contentDigest;           ///< sha256Hex of the paper file's bytes
  std::string_view level;              ///< LEVEL_PRIMARY, LEVEL_MIDDLE or LEVEL_HIGH
  std::vector<std::string> questions;  ///< the texts in paper order, as the file holds them
  std::string code;                    ///< paperCode of the questions, printed on the page and on its key
  /// The record beside the paper: how it was made (its angles, its version);
  /// none for a paper without one, which takes radians and is no version.
  std::optional<PaperRecord> record;
};

/// Why a file is not read as a paper.
enum class PaperProblem {
  None,
  NoQuestion,   ///< not one numbered question line (an empty file, for one)
  NotNumbered,  ///< a line that is neither empty nor "N. text"; *lineNumber says which
  NotUtf8,      ///< bytes that are no UTF-8 text
  TooLarge,     ///< far larger than any paper (MAX_PAPER_BYTES)
};

/// No paper of 30 questions comes near this; a larger file is no paper, and is
/// refused before it is read into a page.
inline constexpr std::size_t MAX_PAPER_BYTES = 1 << 20;

/// Reads the bytes of the paper file named `fileName` (its last name only) into
/// *page. A paper is UTF-8 text whose lines are each empty or a numbered
/// question line as the paper format reads it ("N. text"), at least one of them
/// numbered; CR LF and LF line breaks alike. On failure returns the problem,
/// with the 1-based number of the offending line in *lineNumber for
/// NotNumbered, and leaves *page unspecified.
PaperProblem readPaperPage(std::string_view fileName, std::string_view content, PaperPage* page,
                           std::size_t* lineNumber);

/// The level whose questions these are: any sin, cos or tan makes 高中, else
/// any square or square root 初中, else 小学.
std::string_view levelOfQuestions(const std::vector<std::string>& questions);

}  // namespace qinghe
