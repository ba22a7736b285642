#include "text/login_words.h"

namespace qinghe {

bool isLoginSeparator(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

bool readLoginWord(std::istream& in, std::string& word) {
  using Traits = std::istream::traits_type;
  word.clear();
  Traits::int_type next = in.peek();
  while (!Traits::eq_int_type(next, Traits::eof()) && isLoginSeparator(Traits::to_char_type(next))) {
    in.ignore();
    next = in.peek();
  }
  while (!Traits::eq_int_type(next, Traits::eof()) && !isLoginSeparator(Traits::to_char_type(next))) {
    word += Traits::to_char_type(next);
    in.ignore();
    next = in.peek();
  }
  if (word.empty()) {
    in.setstate(std::ios_base::failbit);
    return false;
  }
  return true;
}

}  // namespace qinghe
