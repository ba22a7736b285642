#pragma once

#include <istream>
#include <string>

namespace qinghe {

/// How a login splits into its two words, the user name and the password: a
/// word is a run of bytes other than the separators, which are those a C++
/// stream skips between words in the "C" locale (space, tab, line feed,
/// vertical tab, form feed, carriage return). A full-width blank, or any byte
/// from 0x80 on, belongs to a word. The dialogue reads the login by this rule,
/// and the terminal's login editor follows it to know which word is typed.

/// True when `byte` separates two login words.
bool isLoginSeparator(char byte);

/// Reads the next login word from `in` into `word`: skips separators, then
/// takes bytes up to the next separator, which stays in the stream, or to the
/// end of the input (eofbit set). False, with failbit set and `word` empty,
/// when the input ends before a word begins or `in` was not good. A word of
/// more than MAX_INPUT_LINE bytes (text/input_line.h) is read to its end as
/// well, but not kept: `word` is left empty and *tooLong set, so that no
/// input costs more memory than that and such a word never matches anything.
bool readLoginWord(std::istream& in, std::string& word, bool* tooLong);

}  // namespace qinghe
