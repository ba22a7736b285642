/*
 * Spells a SHA-256 digest as text, two hexadecimal digits for each byte.
 */
#include "print/content_hash.h"

#include "platform/digest.h"

namespace qinghe {

std::string sha256Hex(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (const unsigned char byte : platform::sha256(bytes)) {
    // The high half goes first: 0xa7 gives "a7".
    hex.push_back(HEX[byte >> 4]);
    hex.push_back(HEX[byte & 0xf]);
  }
  return hex;
}

}  // namespace qinghe
