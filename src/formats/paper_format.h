#pragma once

#include <cstddef>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace qinghe {

/// The paper file format, for the writer and the reader alike. A paper file is
/// named from the local time of saving, "YYYY-MM-DD-HH-MM-SS.txt", and holds one
/// question per line as "N. text", with an empty line between two questions and
/// no line break after the last. Line breaks are written in the platform's
/// convention for text files (LF, or CR LF on Windows); the reader accepts both
/// on every platform. Reading keeps only the texts: the numbers are not checked.

/// The ending every paper file name has; only entries whose names are longer
/// than it and end in it (byte for byte, no case folding) are read.
inline constexpr std::string_view PAPER_FILE_SUFFIX = ".txt";

/// The most bytes of one file of a teacher's folder that is read for its
/// questions. A paper holds a few kilobytes, but a file that came there by
/// other means (papers put together in an editor) counts for its question
/// lines as well, up to this; a larger one is an unreadable paper, refused by
/// its size before it is read, so that no file named like a paper can take
/// the memory.
inline constexpr std::size_t MAX_HISTORY_FILE_BYTES = 16 << 20;

/// The file name of a paper saved at `localTime` (a broken-down local time, years
/// from 1900, months from 0). `sequence` 1 is the plain name; 2, 3, ... give
/// "...-SS-2.txt", "...-SS-3.txt", the names tried when the plain one is taken.
std::string paperFileName(const std::tm& localTime, int sequence = 1);

/// True when an entry of this name in a user folder is read as a paper file.
bool isPaperFileName(std::string_view name);

/// The local date and time a paper file name was made from, and its sequence
/// number (1 for the plain name): the fields as people read them, month 1 to 12.
struct PaperTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int sequence = 1;

  /// Earlier papers compare less: by time, then by sequence number.
  auto operator<=>(const PaperTime&) const = default;
};

/// Reads back a name that paperFileName makes: "YYYY-MM-DD-HH-MM-SS.txt" or
/// "...-SS-N.txt" (N from 2, no leading zero), every field within its calendar
/// range. Nothing for any other name, so that it also tells which entries of a
/// folder the program saved as papers.
std::optional<PaperTime> paperTimeOfFileName(std::string_view name);

/// The bytes of the paper file holding `questions` in this order, with
/// `lineBreak` between lines (the platform's by default).
std::string formatPaper(const std::vector<std::string>& questions,
                        std::string_view lineBreak = platform::TEXT_LINE_BREAK);

/// The byte-order mark that some editors write at the start of a UTF-8 file.
inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

/// The question text of one line of a paper file (without its line break). A
/// byte-order mark before the line and carriage returns at its end are passed
/// over first; the line must then begin with an ASCII digit and hold a full
/// stop followed by at least two bytes; the text is everything after the byte
/// that follows the first full stop. Nothing for any other line. The view
/// points into `line`.
std::optional<std::string_view> questionTextOfLine(std::string_view line);

/// Splits `content` into lines and calls `onLine` with each, without its line
/// break. A line ends at LF; a CR directly before that LF belongs to the break.
/// When `atEnd` is true the bytes after the last LF form the last line; when it
/// is false they are left alone. Returns the number of bytes consumed (up to and
/// including the last LF, or all of `content` when `atEnd`).
template <typename OnLine>
std::size_t splitPaperLines(std::string_view content, bool atEnd, OnLine&& onLine) {
  const char* const begin = content.data();
  const char* const end = begin + content.size();
  const char* lineStart = begin;
  while (lineStart < end) {
    const auto* feed =
        static_cast<const char*>(std::memchr(lineStart, '\n', static_cast<std::size_t>(end - lineStart)));
    if (feed == nullptr) break;
    const char* lineEnd = feed;
    if (lineEnd > lineStart && lineEnd[-1] == '\r') --lineEnd;
    onLine(std::string_view(lineStart, static_cast<std::size_t>(lineEnd - lineStart)));
    lineStart = feed + 1;
  }
  if (!atEnd) return static_cast<std::size_t>(lineStart - begin);
  if (lineStart < end) onLine(std::string_view(lineStart, static_cast<std::size_t>(end - lineStart)));
  return content.size();
}

}  // namespace qinghe
