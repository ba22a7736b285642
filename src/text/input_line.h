#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace qinghe {

/// The most bytes of one line (or one login word) of input that the programs
/// keep: far beyond anything a person types or a script gives for a login, a
/// count, a command or a password. A longer line is read to its end without
/// being kept, so that no input costs more memory than this.
inline constexpr std::size_t MAX_INPUT_LINE = 64 * 1024;

/// What readInputLine found.
enum class InputLineRead {
  Line,     ///< a line, without its line feed
  TooLong,  ///< a line of more than the limit, read to its end, of which only the start is kept
  End,      ///< the input ended (or `in` was not good) before a line began
};

/// Reads the next line of `in` up to and including its line feed into *line,
/// without the line feed, as std::getline does: the bytes after the last line
/// feed are a line too, and eofbit is set at the end of the input; failbit is
/// set with End. A line of more than `limit` bytes is read to its end as well
/// but only its first `limit` bytes are kept in *line (TooLong), so the line's
/// start can still tell what kind of input it was meant to be.
InputLineRead readInputLine(std::istream& in, std::string* line, std::size_t limit = MAX_INPUT_LINE);

}  // namespace qinghe
