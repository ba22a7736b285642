/*
 * Runs the UTF-8 functions over tables of byte sequences and compares each result with the one
 * written in the row. The strict reading, decodeUtf8, stands beside the looser readUtf8Sequence,
 * so a row shows where the two part. What the encoder writes goes back through the decoder, which
 * holds both directions to the same values and lengths. The tests share no changing state and can
 * run in any order.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace qinghe {

// GoogleTest finds this printer through the argument's namespace, so it has to stay outside the
// unnamed one below. The cast prints the value as a number, and std::dec undoes std::hex for
// whatever the stream prints next. Utf8Character{0x4E2D, 3} comes out as "U+4e2d in 3 bytes".
void PrintTo(const Utf8Character& character, std::ostream* out) {
  *out << "U+" << std::hex << static_cast<unsigned long>(character.value) << std::dec << " in " << character.length
       << " bytes";
}

namespace {

using Read = std::optional<Utf8Character>;
// No character at all, unlike U+0000, which reads as the value 0 with length 1.
constexpr Read NONE = std::nullopt;

// What the bytes at the start of `text` read as: a character of valid text
// (decodeUtf8), and the sequence as its bytes stand (readUtf8Sequence).
TEST(Utf8, DecodesShortestFormsAndRefusesEveryOtherSequence) {
  const struct {
    const char* name;
    // A view built from a plain literal ends at the first zero byte, so the nul row has to give
    // its length.
    std::string_view text;
    Read decoded;
    // Differs from `decoded` where lead and continuation bytes fit together but the value is
    // overlong, a surrogate or beyond U+10FFFF. E0 80 AF carries the bits of 0x2F, so it reads
    // here as '/' in 3 bytes, while decodeUtf8 refuses it.
    Read sequence;
  } cases[] = {
      {"nul", std::string_view("\0", 1), Utf8Character{0, 1}, Utf8Character{0, 1}},
      {"ascii", "A", Utf8Character{'A', 1}, Utf8Character{'A', 1}},
      {"last ascii", "\x7F", Utf8Character{0x7F, 1}, Utf8Character{0x7F, 1}},
      {"first of two bytes", "\xC2\x80", Utf8Character{0x80, 2}, Utf8Character{0x80, 2}},
      {"last of two bytes", "\xDF\xBF", Utf8Character{0x7FF, 2}, Utf8Character{0x7FF, 2}},
      {"first of three bytes", "\xE0\xA0\x80", Utf8Character{0x800, 3}, Utf8Character{0x800, 3}},
      {"chinese", "中", Utf8Character{0x4E2D, 3}, Utf8Character{0x4E2D, 3}},
      {"before the surrogates", "\xED\x9F\xBF", Utf8Character{0xD7FF, 3}, Utf8Character{0xD7FF, 3}},
      {"after the surrogates", "\xEE\x80\x80", Utf8Character{0xE000, 3}, Utf8Character{0xE000, 3}},
      {"last of three bytes", "\xEF\xBF\xBF", Utf8Character{0xFFFF, 3}, Utf8Character{0xFFFF, 3}},
      {"first of four bytes", "\xF0\x90\x80\x80", Utf8Character{0x10000, 4}, Utf8Character{0x10000, 4}},
      {"last code point", "\xF4\x8F\xBF\xBF", Utf8Character{0x10FFFF, 4}, Utf8Character{0x10FFFF, 4}},
      {"only the first character", "\xC3\xA9x", Utf8Character{0xE9, 2}, Utf8Character{0xE9, 2}},
      // Overlong forms: the bits spell a value that fewer bytes hold.
      {"overlong nul", "\xC0\x80", NONE, NONE},
      {"overlong of two bytes", "\xC1\xBF", NONE, NONE},
      {"overlong of three bytes", "\xE0\x9F\xBF", NONE, Utf8Character{0x7FF, 3}},
      {"overlong slash", "\xE0\x80\xAF", NONE, Utf8Character{'/', 3}},
      {"overlong of four bytes", "\xF0\x8F\xBF\xBF", NONE, Utf8Character{0xFFFF, 4}},
      {"first surrogate", "\xED\xA0\x80", NONE, Utf8Character{0xD800, 3}},
      {"last surrogate", "\xED\xBF\xBF", NONE, Utf8Character{0xDFFF, 3}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", NONE, Utf8Character{0x110000, 4}},
      {"lead byte beyond F4", "\xF5\x80\x80\x80", NONE, NONE},
      {"byte FF", "\xFF", NONE, NONE},
      {"lone continuation", "\x80", NONE, NONE},
      {"continuation missing", "\xC3(", NONE, NONE},
      {"continuation missing in the middle", "\xE4\x41\x80", NONE, NONE},
      {"continuation missing at the end", "\xF0\x9F\x98\x41", NONE, NONE},
      {"cut off after one of two", "\xC3", NONE, NONE},
      {"cut off after two of three", "\xE4\xB8", NONE, NONE},
      {"cut off after three of four", "\xF0\x9F\x98", NONE, NONE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeUtf8(c.text, 0), c.decoded) << c.name;
    EXPECT_EQ(readUtf8Sequence(c.text, 0), c.sequence) << c.name;
    // Rows without a sequence have no length to compare with, even where the lead byte alone would
    // announce one, as in the cut-off rows.
    if (c.sequence) {
      EXPECT_EQ(utf8SequenceLength(static_cast<unsigned char>(c.text[0])), c.sequence->length) << c.name;
    }
  }
}

// The text is 8 bytes long: "a" at 0, the Chinese character at 1 to 3, the four-byte character at
// 4 to 7.
TEST(Utf8, DecodesAtAPositionWithinTheText) {
  const std::string_view text = "a中\xF0\x9F\x98\x80";
  EXPECT_EQ(decodeUtf8(text, 1), (Utf8Character{0x4E2D, 3}));
  EXPECT_EQ(decodeUtf8(text, 2), NONE);  // a continuation byte
  EXPECT_EQ(decodeUtf8(text, 4), (Utf8Character{0x1F600, 4}));
  // The missing byte still lies in memory just behind the shortened view, so only respect for the
  // view's size gives NONE here.
  EXPECT_EQ(decodeUtf8(text.substr(0, 7), 4), NONE);  // cut off by the view's end
}

TEST(Utf8, ValidTextHasOnlyValidCharacters) {
  const struct {
    std::string_view text;
    // One bad sequence anywhere makes the whole text invalid, and the empty text is valid. In the
    // GBK row D5 announces two bytes, but C5 is no continuation byte.
    bool valid;
  } cases[] = {
      {"", true},
      {"1. 3 + 4\n\n2. √9 × sin30°", true},
      {"张三1\xEF\xBB\xBF", true},
      {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
      {"ok\xC0\x80ok", false},      // an overlong form in the middle
      {"ok\xED\xA0\x80", false},    // a surrogate
      {"ok\xE4\xB8", false},        // cut off at the end
      {"\xB8\xAD", false},          // continuation bytes without their lead
      {"\xD5\xC5\xC8\xFD", false},  // GBK
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

// The encoder writes what the decoder reads back, at every length's bounds.
TEST(Utf8, EncodesTheShortestFormOfEachCodePoint) {
  const struct {
    char32_t value;
    // The expected length is taken from this too. For 0x80 the bytes C2 80 carry 2 and 0, and 2 *
    // 64 + 0 = 128.
    std::string_view bytes;
  } cases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // The leading "x" shows that appendUtf8 adds to the string instead of replacing it, so the new
    // bytes are checked from position 1.
    std::string out = "x";
    appendUtf8(c.value, &out);
    EXPECT_EQ(out.substr(1), c.bytes) << static_cast<unsigned>(c.value);
    EXPECT_EQ(decodeUtf8(out, 1), (Utf8Character{c.value, c.bytes.size()})) << static_cast<unsigned>(c.value);
  }
}

}  // namespace
}  // namespace qinghe
