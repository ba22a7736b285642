#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qinghe {

/// UTF-8 as the program reads and writes it. A character is one to four
/// bytes: a lead byte that says how many, then continuation bytes (10xxxxxx)
/// that carry the rest of its bits. Valid text holds every code point in its
/// shortest form, no surrogate (U+D800 to U+DFFF) and nothing beyond U+10FFFF.
/// The account table and its user names, the pages to print and the login
/// line editor all decode with these functions.

/// One character read from UTF-8: its code point and the bytes it took.
struct Utf8Character {
  char32_t value;
  std::size_t length;

  bool operator==(const Utf8Character&) const = default;
};

/// The bytes of the character that `lead` opens: 1 for ASCII, 2 to 4 for the
/// lead bytes 0xC2 to 0xF4, and 0 for a byte that opens no character (a
/// continuation byte, 0xC0, 0xC1, 0xF5 to 0xFF).
std::size_t utf8SequenceLength(unsigned char lead);

/// True for a continuation byte, one that only follows a lead byte.
constexpr bool isUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// The sequence at `at` (below text.size()) as its bytes stand: a lead byte
/// and as many continuation bytes as it asks for, and the value their bits
/// spell, which may be an overlong form, a surrogate or beyond U+10FFFF.
/// Nothing when the byte at `at` opens no character, the text ends before the
/// sequence does, or a byte of it is no continuation byte.
std::optional<Utf8Character> readUtf8Sequence(std::string_view text, std::size_t at);

/// The character at `at` (below text.size()), or nothing when the bytes there
/// are no valid UTF-8: what readUtf8Sequence reads, unless its value is an
/// overlong form, a surrogate or beyond U+10FFFF.
std::optional<Utf8Character> decodeUtf8(std::string_view text, std::size_t at);

/// True when every byte of `text` belongs to a valid character.
bool isValidUtf8(std::string_view text);

/// Appends the shortest form of `value` (at most U+10FFFF, no surrogate).
void appendUtf8(char32_t value, std::string* out);

}  // namespace qinghe
