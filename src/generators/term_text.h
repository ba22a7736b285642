#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace qinghe {

// Pieces of a question text, written through a cursor into a QuestionTextBuffer
// and handed out as one std::string of the exact length, so that a generated
// question costs at most one allocation (none for a short text), no temporary
// per term and no pass that counts its length first. Every writer returns the
// cursor after what it wrote, and may store up to WRITE_PADDING bytes of scratch
// past that cursor, which the next writer overwrites: fixed-size copies instead
// of a branch on every length, since the lengths follow random draws and are
// mispredicted often. Numbers are written in decimal without sign, leading
// zeros or blanks.

/// Bytes that a writer may store past the cursor it returns.
inline constexpr std::size_t WRITE_PADDING = 4;

/// Longest decimal text of a non-negative int.
inline constexpr std::size_t MAX_NUMBER_BYTES = std::numeric_limits<int>::digits10 + 1;

/// Bytes of one operator with its blanks.
inline constexpr std::size_t OPERATOR_BYTES = 3;

/// The forms a term of a question can take. The three trigonometric forms carry
/// their own parentheses, which are part of the term and no bracket pair.
enum class TermKind { Plain, Square, SquareRoot, Sine, Cosine, Tangent };

/// One term of a question before it is written: its form and its number.
struct Term {
  TermKind kind;
  int number;
};

/// The room for one question text: on the stack when `maxBytes` fits there (every
/// question a level generator makes), else on the heap. Not copyable, as the
/// cursor handed out points into the object itself.
class QuestionTextBuffer {
 public:
  /// Bytes kept on the stack: room for the longest question of every level (five
  /// numbers of up to ten digits for the primary level, which takes the most).
  static constexpr std::size_t STACK_BYTES = 80;

  /// True when a text of up to `maxBytes` bytes needs no heap room.
  static constexpr bool fitsOnStack(std::size_t maxBytes) { return maxBytes + WRITE_PADDING <= STACK_BYTES; }

  /// Room for a text of up to `maxBytes` bytes and the writers' padding.
  explicit QuestionTextBuffer(std::size_t maxBytes) {
    if (!fitsOnStack(maxBytes)) {
      heap_ = std::make_unique<char[]>(maxBytes + WRITE_PADDING);
      begin_ = heap_.get();
    }
  }
  QuestionTextBuffer(const QuestionTextBuffer&) = delete;
  QuestionTextBuffer& operator=(const QuestionTextBuffer&) = delete;

  /// Where the text starts; valid while the buffer lives.
  char* begin() { return begin_; }
  /// The text from begin() up to `end`, the cursor after the last writer.
  std::string text(const char* end) const { return std::string(begin_, static_cast<std::size_t>(end - begin_)); }

 private:
  std::array<char, STACK_BYTES> stack_;  // left uninitialised: only written bytes are read
  std::unique_ptr<char[]> heap_;
  char* begin_ = stack_.data();
};

namespace detail {

/// The decimal text of a number from 0 to 100 in a fixed four-byte slot.
struct SmallNumberText {
  char digits[3];
  unsigned char length;
};

/// Every question number lies from 1 to 100, so these cover all of them.
inline constexpr int SMALL_NUMBER_LIMIT = 100;

inline constexpr std::array<SmallNumberText, SMALL_NUMBER_LIMIT + 1> SMALL_NUMBERS = [] {
  std::array<SmallNumberText, SMALL_NUMBER_LIMIT + 1> table{};
  for (int value = 0; value <= SMALL_NUMBER_LIMIT; ++value) {
    SmallNumberText& entry = table[static_cast<std::size_t>(value)];
    if (value < 10) {
      entry = {{static_cast<char>('0' + value)}, 1};
    } else if (value < 100) {
      entry = {{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)}, 2};
    } else {
      entry = {{'1', '0', '0'}, 3};
    }
  }
  return table;
}();

/// The longest text a term form writes before and after its number.
inline constexpr std::size_t MAX_PREFIX_BYTES = 4;  // "sin("
inline constexpr std::size_t MAX_SUFFIX_BYTES = 2;  // "²"

/// What a term form writes around its number, each part in a fixed-size slot
/// with its length, so that every form is written by the same two copies.
struct TermForm {
  char prefix[MAX_PREFIX_BYTES + 1];  // with room for the literal's terminator
  unsigned char prefixBytes;
  char suffix[MAX_SUFFIX_BYTES + 1];
  unsigned char suffixBytes;
};

/// By TermKind: 42, 7² (C2 B2 after the number), √49 (E2 88 9A before it),
/// sin(30), cos(45), tan(60).
inline constexpr TermForm TERM_FORMS[] = {
    {"", 0, "", 0},
    {"", 0, "\xC2\xB2", 2},
    {"\xE2\x88\x9A", 3, "", 0},
    {"sin(", 4, ")", 1},
    {"cos(", 4, ")", 1},
    {"tan(", 4, ")", 1},
};

}  // namespace detail

/// Stores in `positions`, in ascending order, the positions among the first
/// `count` terms whose kind satisfies `eligible`, and returns how many there are:
/// the positions a bracket end may stand at. Every position is stored and kept
/// by counting it, which avoids a branch on the random term kinds.
template <std::size_t N, class Eligible>
int collectEligiblePositions(const std::array<Term, N>& items, int count, Eligible eligible,
                             std::array<int, N>& positions) {
  int eligibleCount = 0;
  for (int i = 0; i < count; ++i) {
    positions[static_cast<std::size_t>(eligibleCount)] = i;
    eligibleCount += eligible(items[static_cast<std::size_t>(i)].kind) ? 1 : 0;
  }
  return eligibleCount;
}

/// Writes `value` in decimal. Requires value >= 0.
inline char* writeNumber(char* out, int value) {
  if (value <= detail::SMALL_NUMBER_LIMIT) [[likely]] {
    const detail::SmallNumberText& entry = detail::SMALL_NUMBERS[static_cast<std::size_t>(value)];
    std::memcpy(out, entry.digits, sizeof entry.digits);
    return out + entry.length;
  }
  return std::to_chars(out, out + MAX_NUMBER_BYTES, value).ptr;
}

/// Writes the text of `term`, its form around its number.
inline char* writeTerm(char* out, Term term) {
  const detail::TermForm& form = detail::TERM_FORMS[static_cast<std::size_t>(term.kind)];
  std::memcpy(out, form.prefix, detail::MAX_PREFIX_BYTES);
  out = writeNumber(out + form.prefixBytes, term.number);
  std::memcpy(out, form.suffix, detail::MAX_SUFFIX_BYTES);
  return out + form.suffixBytes;
}

/// Writes `c` when `when` holds; else the byte is scratch for the next writer.
/// Used for the bracket pair, whose positions are random.
inline char* writeCharIf(char* out, char c, bool when) {
  *out = c;
  return out + (when ? 1 : 0);
}

/// The operator of an operator draw: 0 "+", 1 "-", 2 "*", 3 "/". Requires 0..3.
inline char operatorChar(int opType) { return "+-*/"[opType]; }

/// Writes one operator with a blank on each side.
inline char* writeOperator(char* out, char op) {
  out[0] = ' ';
  out[1] = op;
  out[2] = ' ';
  return out + OPERATOR_BYTES;
}

}  // namespace qinghe
