#include "terminal/login_line_editor.h"

#include "text/input_line.h"
#include "text/login_words.h"
#include "text/utf8.h"

namespace qinghe {

namespace {

constexpr char BACKSPACE = 0x08;
constexpr char CTRL_U = 0x15;
constexpr char DEL = 0x7f;
constexpr std::string_view ERASE_COLUMN = "\b \b";

std::size_t codePointWidth(char32_t point) {
  if (point == '\t') return 1;
  if (point < 0x20 || (point >= 0x7F && point < 0xA0)) return 0;
  if (point >= 0x0300 && point <= 0x036F) return 0;  // combining marks
  if (point >= 0x200B && point <= 0x200F) return 0;  // zero-width spaces and marks
  const bool wide = (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0x303E) ||
                    (point >= 0x3041 && point <= 0x33FF) || (point >= 0x3400 && point <= 0x4DBF) ||
                    (point >= 0x4E00 && point <= 0x9FFF) || (point >= 0xA000 && point <= 0xA4CF) ||
                    (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
                    (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
                    (point >= 0xFFE0 && point <= 0xFFE6) || (point >= 0x1F300 && point <= 0x1F64F) ||
                    (point >= 0x1F900 && point <= 0x1F9FF) || (point >= 0x20000 && point <= 0x3FFFD);
  return wide ? 2 : 1;
}

// Where the last character of a non-empty text starts: its lead byte when the
// text ends in a sequence that lead opens (complete or not yet), else the
// last byte alone.
std::size_t startOfLastCharacter(std::string_view text) {
  const std::size_t last = text.size() - 1;
  std::size_t start = last;
  while (start > 0 && last - start < 3 && isUtf8Continuation(static_cast<unsigned char>(text[start]))) --start;
  const std::size_t length = utf8SequenceLength(static_cast<unsigned char>(text[start]));
  if (length > 1 && length > last - start) return start;
  return last;
}

constexpr std::string_view FULL_WIDTH_BLANK = "\xE3\x80\x80";

// The part of `text` that may be shown: blanks before the user name and the
// name itself up to its end or a full-width blank, and no character whose
// bytes are not all there yet (it may still turn out to be that blank).
std::size_t shownPrefix(std::string_view text, bool nameBegun) {
  std::size_t at = 0;
  if (!nameBegun) {
    while (at < text.size() && isLoginSeparator(text[at])) ++at;
  }
  while (at < text.size() && !isLoginSeparator(text[at]) &&
         text.substr(at, FULL_WIDTH_BLANK.size()) != FULL_WIDTH_BLANK) {
    ++at;
  }
  if (at == text.size() && at > 0) {
    const std::size_t last = startOfLastCharacter(text);
    if (utf8SequenceLength(static_cast<unsigned char>(text[last])) > text.size() - last) at = last;
  }
  return at;
}

// What the screen shows for typed bytes: a tab takes one column, so that
// erasing it stays exact; other control bytes are kept but not shown.
std::string shownForm(std::string_view bytes) {
  std::string shown;
  for (const char byte : bytes) {
    if (byte == '\t') {
      shown.push_back(' ');
    } else if (static_cast<unsigned char>(byte) >= 0x20) {
      shown.push_back(byte);
    }
  }
  return shown;
}

std::string erasing(std::size_t columns) {
  std::string erase;
  for (std::size_t i = 0; i < columns; ++i) erase += ERASE_COLUMN;
  return erase;
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = utf8SequenceLength(static_cast<unsigned char>(text[at]));
    if (length != 0 && at + length > text.size()) break;  // a character not finished yet shows nothing
    // A lead byte with its continuation bytes counts as the character their
    // bits spell, even one that is no valid code point (an overlong form, a
    // surrogate); any other byte shows as a replacement character.
    const std::optional<Utf8Character> sequence = readUtf8Sequence(text, at);
    if (!sequence) {
      width += 1;
      ++at;
      continue;
    }
    width += codePointWidth(sequence->value);
    at += sequence->length;
  }
  return width;
}

void LoginLineEditor::begin(std::string_view pending, std::size_t shownAhead, std::string lineBreak, bool echo) {
  wordState_ = WordState::BeforeName;
  nameSoFar_.clear();
  line_.clear();
  overflowed_ = false;
  shown_ = 0;
  shownAhead_ = shownAhead;
  finished_.clear();
  lineBreak_ = std::move(lineBreak);
  echo_ = echo;
  advance(pending);
}

void LoginLineEditor::advance(std::string_view delivered) {
  for (char byte : delivered) {
    const bool separator = isLoginSeparator(byte);
    switch (wordState_) {
      case WordState::BeforeName:
        if (!separator) {
          wordState_ = WordState::InName;
          nameSoFar_.assign(1, byte);
        }
        break;
      case WordState::InName:
        if (separator) {
          wordState_ = WordState::AfterName;
          nameSoFar_.clear();
        } else {
          nameSoFar_ += byte;
        }
        break;
      case WordState::AfterName:
        if (!separator) wordState_ = WordState::InPassword;
        break;
      case WordState::InPassword: break;
    }
  }
}

std::size_t LoginLineEditor::visibleLength() const {
  if (wordState_ == WordState::BeforeName) return shownPrefix(line_, false);
  if (wordState_ != WordState::InName) return 0;
  // The name goes on from an earlier line: a full-width blank there, or one
  // split across the two, hides this line as well.
  const std::size_t shown = shownPrefix(nameSoFar_ + line_, true);
  return shown > nameSoFar_.size() ? shown - nameSoFar_.size() : 0;
}

void LoginLineEditor::finishLine() {
  if (overflowed_) {
    // The line is refused as a login: it is handed over as a password too
    // long for any account (after a stand-in name where the line was to
    // begin with one), which the dialogue reads to its end and refuses.
    const bool ended = line_.ends_with('\n');
    line_ = wordState_ == WordState::BeforeName ? "? " : wordState_ == WordState::InName ? " " : "";
    line_.append(MAX_INPUT_LINE + 1, '?');
    if (ended) line_ += '\n';
    overflowed_ = false;
  }
  // What the dialogue reads next decides what the following line shows.
  advance(line_);
  finished_ = std::move(line_);
  line_.clear();
  shown_ = 0;
}

LoginEditStep LoginLineEditor::type(char byte, std::string* echo) {
  // A byte the terminal showed already gets no echo of its own, but the line
  // it ends may still need the cue.
  const bool shownAlready = shownAhead_ > 0;
  if (shownAlready) --shownAhead_;
  std::string shown;
  LoginEditStep step = LoginEditStep::Editing;
  // A line grown past the longest input is not kept further: only its end
  // and Ctrl-U, which starts it again, still count.
  if (overflowed_ && byte != '\n' && byte != '\r' && byte != END_OF_INPUT_KEY && byte != CTRL_U) return step;
  if (byte == '\n' || byte == '\r') {
    line_ += '\n';
    if (!shownAlready) shown = lineBreak_;
    finishLine();
    if (wordState_ == WordState::AfterName) shown += PASSWORD_CUE;
    step = LoginEditStep::LineDone;
  } else if (byte == END_OF_INPUT_KEY) {
    if (line_.empty()) return LoginEditStep::EndOfInput;
    finishLine();
    step = LoginEditStep::LineDone;
  } else if (byte == BACKSPACE || byte == DEL) {
    if (line_.empty()) return step;
    const std::size_t start = startOfLastCharacter(line_);
    if (start < shown_) {
      shown = erasing(displayWidth(std::string_view(line_).substr(start, shown_ - start)));
      shown_ = start;
    }
    line_.erase(start);
  } else if (byte == CTRL_U) {
    shown = erasing(displayWidth(std::string_view(line_).substr(0, shown_)));
    line_.clear();
    shown_ = 0;
    overflowed_ = false;
  } else if (line_.size() == MAX_INPUT_LINE) {
    overflowed_ = true;
  } else {
    line_ += byte;
    if (shownAlready) {
      // The terminal showed it, whatever it is: erasing it must take it off.
      if (shown_ + 1 == line_.size()) shown_ = line_.size();
    } else if (const std::size_t visible = visibleLength(); visible > shown_) {
      shown = shownForm(std::string_view(line_).substr(shown_, visible - shown_));
      shown_ = visible;
    }
  }
  if (echo != nullptr && echo_) *echo += shown;
  return step;
}

std::string LoginLineEditor::takeLine() {
  std::string line = std::move(finished_);
  finished_.clear();
  return line;
}

}  // namespace qinghe
