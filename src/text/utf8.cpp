/*
 * Decodes, checks and encodes UTF-8. Decoding has two layers: readUtf8Sequence checks only the
 * byte pattern and assembles the bits, then decodeUtf8 rejects values that the pattern allows but
 * the encoding forbids. isValidUtf8 walks a text with decodeUtf8, and appendUtf8 goes the other
 * way. No state is kept between calls.
 */
#include "text/utf8.h"

namespace qinghe {

std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::optional<Utf8Character> readUtf8Sequence(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = utf8SequenceLength(lead);
  // Written as a subtraction, which cannot wrap because at is below text.size().
  if (length == 0 || text.size() - at < length) return std::nullopt;
  if (length == 1) return Utf8Character{lead, 1};
  // The lead byte keeps 7 - length bits of the value.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if (!isUtf8Continuation(next)) return std::nullopt;
    // Each continuation byte adds six bits: E4 BD A0 starts with 4, becomes 0x13D, then 0x4F60.
    value = (value << 6) | (next & 0x3F);
  }
  return Utf8Character{value, length};
}

std::optional<Utf8Character> decodeUtf8(std::string_view text, std::size_t at) {
  const std::optional<Utf8Character> sequence = readUtf8Sequence(text, at);
  if (!sequence) return std::nullopt;
  // The smallest value that needs each length: below it the form is overlong.
  constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  const char32_t value = sequence->value;
  // E0 80 80 spells 0, below the 0x800 that three bytes need, and ED A0 80 spells the surrogate
  // 0xD800; both pass the pattern check and are refused here.
  if (value < SMALLEST[sequence->length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return sequence;
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // A paper is mostly ASCII: its bytes need no decoding.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::optional<Utf8Character> decoded = decodeUtf8(text, at);
    if (!decoded) return false;
    at += decoded->length;
  }
  return true;
}

// Checks nothing about value, so the caller must keep surrogates and values beyond U+10FFFF out.
void appendUtf8(char32_t value, std::string* out) {
  if (value < 0x80) {
    out->push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (value >> 6)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    // U+20AC gives E2 82 AC: the top four bits go into the lead byte, then six bits into each
    // following byte.
    out->push_back(static_cast<char>(0xE0 | (value >> 12)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (value >> 18)));
    out->push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

}  // namespace qinghe
