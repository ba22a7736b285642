/*
 * Splits stream input into words by peeking at each byte before consuming it, which leaves the
 * separator after a word unread. Memory stays bounded because an oversized word is dropped while
 * its remaining bytes are still consumed.
 */
#include "text/login_words.h"

#include "text/input_line.h"

namespace qinghe {

bool isLoginSeparator(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

bool readLoginWord(std::istream& in, std::string& word, bool* tooLong) {
  using Traits = std::istream::traits_type;
  word.clear();
  *tooLong = false;
  Traits::int_type next = in.peek();
  while (!Traits::eq_int_type(next, Traits::eof()) && isLoginSeparator(Traits::to_char_type(next))) {
    in.ignore();
    next = in.peek();
  }
  while (!Traits::eq_int_type(next, Traits::eof()) && !isLoginSeparator(Traits::to_char_type(next))) {
    if (word.size() == MAX_INPUT_LINE) {
      // Too long for any account: the rest of the word is passed over unkept.
      *tooLong = true;
      // The size stays zero from here on, so this branch runs once per word.
      word.clear();
      word.shrink_to_fit();
    }
    if (!*tooLong) word += Traits::to_char_type(next);
    in.ignore();
    next = in.peek();
  }
  // Must come before the empty test, because an oversized word is also empty here.
  if (*tooLong) return true;
  if (word.empty()) {
    in.setstate(std::ios_base::failbit);
    return false;
  }
  return true;
}

}  // namespace qinghe
