#include "accounts/password_hash.h"

#include <crypt.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/process.h"

namespace qinghe {

namespace {

// Random bytes in a new salt: 128 bits, as libxcrypt takes for yescrypt itself.
constexpr std::size_t SALT_BYTES = 16;

// Hashes `phrase` with `setting`; empty when libxcrypt refused either. A result
// starting with '*' is libxcrypt's failure token.
std::string cryptWith(std::string_view phrase, std::string_view setting) {
  const std::string phraseCopy(phrase);
  const std::string settingCopy(setting);
  if (phraseCopy.find('\0') != std::string::npos || settingCopy.find('\0') != std::string::npos) return {};
  // crypt_r works in this buffer (about 32 KiB), all zero at first as it asks.
  // On the stack it costs no allocation per hash.
  crypt_data data{};
  const char* hashed = crypt_r(phraseCopy.c_str(), settingCopy.c_str(), &data);
  if (hashed == nullptr || hashed[0] == '*' || hashed[0] == '\0') return {};
  return hashed;
}

// The characters of crypt(5)'s base-64 encoding.
bool isHashAlphabet(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '/';
}

// The value of a character of crypt(5)'s base-64 alphabet ("./0-9A-Za-z"),
// or 64 for any other.
unsigned hashAlphabetValue(char c) {
  if (c == '.') return 0;
  if (c == '/') return 1;
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0') + 2;
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 12;
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 38;
  return 64;
}

// a times b, or the largest value where that would not fit.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t MOST = std::numeric_limits<std::uint64_t>::max();
  return a != 0 && b > MOST / a ? MOST : a * b;
}

// 2 to the power of `exponent`, saturated as above.
std::uint64_t powerOfTwo(std::uint64_t exponent) {
  return exponent >= 64 ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t{1} << exponent;
}

// Reads one number of yescrypt's parameter string at *at, in its encoding of
// variable length: a first character up to 47 is a number alone; a higher
// one opens a longer range whose further characters carry 6 bits each.
// Numbers count from `least`. False at a character outside the alphabet.
bool readYescryptNumber(std::string_view text, std::size_t* at, std::uint64_t least, std::uint64_t* value) {
  if (*at >= text.size()) return false;
  unsigned c = hashAlphabetValue(text[(*at)++]);
  if (c > 63) return false;
  std::uint64_t start = 0;
  std::uint64_t end = 47;
  unsigned bits = 0;
  unsigned more = 0;
  *value = least;
  while (c > end) {
    *value += (end + 1 - start) << bits;
    start = end + 1;
    end = start + (62 - end) / 2;
    ++more;
    bits += 6;
  }
  *value += (c - start) << bits;
  for (; more > 0; --more) {
    if (*at >= text.size() || (c = hashAlphabetValue(text[(*at)++])) > 63) return false;
    bits -= 6;
    *value += static_cast<std::uint64_t>(c) << bits;
  }
  return true;
}

// scrypt's fixed fields: `count` characters, the first carrying the lowest 6 bits.
bool readScryptNumber(std::string_view text, std::size_t at, std::size_t count, std::uint64_t* value) {
  if (at + count > text.size()) return false;
  *value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned c = hashAlphabetValue(text[at + i]);
    if (c > 63) return false;
    *value |= static_cast<std::uint64_t>(c) << (6 * i);
  }
  return true;
}

// Nanoseconds of one verification per unit of each method's work, as
// measured with libxcrypt on one core of an x86-64 server of 2023: yescrypt
// "j9T" (N 4096, r 32) took 16 ms, scrypt "CU" (N 16384, r 32) 176 ms,
// sha512crypt's 5000 rounds 1 ms and bcrypt's cost 5 (32 units) 1.5 ms.
constexpr std::uint64_t YESCRYPT_NANOSECONDS_PER_BLOCK = 125;
constexpr std::uint64_t SCRYPT_NANOSECONDS_PER_BLOCK = 340;
constexpr std::uint64_t SHA512_NANOSECONDS_PER_ROUND = 195;
constexpr std::uint64_t BCRYPT_NANOSECONDS_PER_ROUND = 48000;

// sha512crypt's rounds when the stored form names none, and the range that
// libxcrypt brings any named number into.
constexpr std::uint64_t SHA512_DEFAULT_ROUNDS = 5000;
constexpr std::uint64_t SHA512_FEWEST_ROUNDS = 1000;
constexpr std::uint64_t SHA512_MOST_ROUNDS = 999999999;

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

std::optional<std::string> hashPassword(std::string_view password) {
  // The salt's bytes come from the platform's random source, so that hashing
  // works alike where libxcrypt has no source of its own (Windows).
  unsigned char salt[SALT_BYTES];
  if (!platform::fillRandomBytes(salt, sizeof salt)) return std::nullopt;
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  const char* made =
      crypt_gensalt_rn("$y$", 0, reinterpret_cast<const char*>(salt), sizeof salt, setting, sizeof setting);
  if (made == nullptr) return std::nullopt;
  std::string hashed = cryptWith(password, setting);
  if (hashed.empty()) return std::nullopt;
  return hashed;
}

bool isStoredPassword(std::string_view stored) {
  // Checked by shape alone, without hashing, so that reading the table at
  // start-up costs nothing. libxcrypt must consider the method current (legacy
  // DES-style hashes, which plain text can resemble, are refused), and the
  // string must hold a complete hash of that method: a bare setting (method,
  // cost and salt without the hash) would pass libxcrypt's own check.
  const std::string copy(stored);
  if (copy.empty() || copy[0] != '$' || copy.find('\0') != std::string::npos) return false;
  if (crypt_checksalt(copy.c_str()) != CRYPT_SALT_OK) return false;

  const std::size_t lastDollar = copy.rfind('$');
  const std::string_view tail = std::string_view(copy).substr(lastDollar + 1);
  if (!std::all_of(tail.begin(), tail.end(), isHashAlphabet)) return false;
  const auto dollars = static_cast<std::size_t>(std::count(copy.begin(), copy.end(), '$'));
  const auto startsWith = [&copy](std::string_view prefix) { return copy.compare(0, prefix.size(), prefix) == 0; };

  // "$y$j9T$salt$hash" and "$gy$j9T$salt$hash".
  if (startsWith("$y$") || startsWith("$gy$"))
    return dollars == 4 && tail.size() == 43 && lastDollar > copy.find('$', 4) + 1;
  // "$7$parameters-and-salt$hash".
  if (startsWith("$7$")) return dollars == 3 && tail.size() == 43 && lastDollar > 3;
  // "$6$salt$hash" or "$6$rounds=N$salt$hash".
  if (startsWith("$6$")) return (dollars == 3 || dollars == 4) && tail.size() == 86 && lastDollar > 3;
  // "$2b$05$" followed by 22 characters of salt and 31 of hash, with no separator between.
  if (startsWith("$2b$") || startsWith("$2a$") || startsWith("$2y$"))
    return dollars == 3 && copy.size() == 60 && lastDollar == 6;
  return false;
}

std::string unmatchableHashLike(std::string_view stored) {
  if (!isStoredPassword(stored)) return {};
  std::string altered(stored);
  // bcrypt writes its hash right after the salt, in the last 31 characters;
  // the other methods after the last '$'.
  const bool bcrypt = altered.compare(0, 2, "$2") == 0;
  const std::size_t hashStart = bcrypt ? altered.size() - 31 : altered.rfind('$') + 1;
  // Each character of the hash moves one place on in crypt's alphabet: the
  // string keeps its shape, and finding a password for it is as hard as
  // finding one for any hash.
  constexpr std::string_view ALPHABET = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (std::size_t i = hashStart; i < altered.size(); ++i) {
    altered[i] = ALPHABET[(ALPHABET.find(altered[i]) + 1) % ALPHABET.size()];
  }
  return altered;
}

std::uint64_t verificationCostOf(std::string_view stored) {
  if (!isStoredPassword(stored)) return 0;
  const auto startsWith = [stored](std::string_view prefix) { return stored.substr(0, prefix.size()) == prefix; };
  if (startsWith("$y$") || startsWith("$gy$")) {
    // "$y$" flavor, log2 of N (from 1), r (from 1), then, when more follow
    // before the salt, a set of flags whose lowest bit announces p (from 2).
    std::size_t at = startsWith("$y$") ? 3 : 4;
    std::uint64_t flavor = 0;
    std::uint64_t logN = 0;
    std::uint64_t r = 0;
    std::uint64_t p = 1;
    if (!readYescryptNumber(stored, &at, 0, &flavor) || !readYescryptNumber(stored, &at, 1, &logN) ||
        !readYescryptNumber(stored, &at, 1, &r)) {
      return 0;
    }
    std::uint64_t flags = 0;
    if (at < stored.size() && stored[at] != '$') {
      if (!readYescryptNumber(stored, &at, 1, &flags)) return 0;
      if ((flags & 1) != 0 && !readYescryptNumber(stored, &at, 2, &p)) return 0;
    }
    return saturatingProduct(saturatingProduct(saturatingProduct(YESCRYPT_NANOSECONDS_PER_BLOCK, powerOfTwo(logN)), r),
                             p);
  }
  if (startsWith("$7$")) {
    // "$7$", one character for log2 of N, five for r, five for p.
    std::uint64_t r = 0;
    std::uint64_t p = 0;
    const unsigned logN = hashAlphabetValue(stored[3]);
    if (logN > 63 || !readScryptNumber(stored, 4, 5, &r) || !readScryptNumber(stored, 9, 5, &p)) return 0;
    return saturatingProduct(saturatingProduct(saturatingProduct(SCRYPT_NANOSECONDS_PER_BLOCK, powerOfTwo(logN)), r),
                             p);
  }
  if (startsWith("$6$")) {
    constexpr std::string_view ROUNDS = "rounds=";
    std::uint64_t rounds = SHA512_DEFAULT_ROUNDS;
    if (stored.substr(3, ROUNDS.size()) == ROUNDS) {
      const char* digits = stored.data() + 3 + ROUNDS.size();
      const auto [end, error] = std::from_chars(digits, stored.data() + stored.size(), rounds);
      if (error == std::errc::result_out_of_range)
        rounds = SHA512_MOST_ROUNDS;
      else if (error != std::errc() || end == digits || *end != '$')
        return 0;
      rounds = std::clamp(rounds, SHA512_FEWEST_ROUNDS, SHA512_MOST_ROUNDS);
    }
    return saturatingProduct(SHA512_NANOSECONDS_PER_ROUND, rounds);
  }
  // bcrypt: "$2b$" and two digits of cost, log2 of its rounds.
  const char tens = stored[4];
  const char ones = stored[5];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return 0;
  return saturatingProduct(BCRYPT_NANOSECONDS_PER_ROUND,
                           powerOfTwo(static_cast<std::uint64_t>((tens - '0') * 10 + ones - '0')));
}

bool verifyPassword(std::string_view typed, std::string_view stored) {
  if (!isStoredPassword(stored)) return false;
  const std::string hashed = cryptWith(typed, stored);
  if (hashed.empty()) return false;
  return constantTimeEquals(hashed, stored);
}

}  // namespace qinghe
