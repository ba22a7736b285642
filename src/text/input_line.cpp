/*
 * Reads one bounded line straight from the stream buffer, so the loop has to set the stream's
 * state bits itself.
 */
#include "text/input_line.h"

#include <limits>

namespace qinghe {

InputLineRead readInputLine(std::istream& in, std::string* line, std::size_t limit) {
  using Traits = std::istream::traits_type;
  line->clear();
  // The true keeps leading blanks, which belong to the line.
  const std::istream::sentry ready(in, true);
  if (!ready) {
    in.setstate(std::ios_base::failbit);
    return InputLineRead::End;
  }
  std::streambuf& bytes = *in.rdbuf();
  bool begun = false;
  for (;;) {
    const Traits::int_type next = bytes.sbumpc();
    if (Traits::eq_int_type(next, Traits::eof())) {
      in.setstate(begun ? std::ios_base::eofbit : std::ios_base::eofbit | std::ios_base::failbit);
      return begun ? InputLineRead::Line : InputLineRead::End;
    }
    // Set before the line feed test, so an empty line counts as Line and not as End.
    begun = true;
    const char byte = Traits::to_char_type(next);
    if (byte == '\n') return InputLineRead::Line;
    // Tested after the line feed, so a line of exactly limit bytes still returns Line.
    if (line->size() == limit) break;
    line->push_back(byte);
  }
  // One byte past the limit: the rest of the line is passed over unkept.
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  return InputLineRead::TooLong;
}

}  // namespace qinghe
