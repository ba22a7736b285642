#include "accounts/password_hash.h"

#include <crypt.h>

#include <algorithm>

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

bool verifyPassword(std::string_view typed, std::string_view stored) {
  if (!isStoredPassword(stored)) return false;
  const std::string hashed = cryptWith(typed, stored);
  if (hashed.empty()) return false;
  return constantTimeEquals(hashed, stored);
}

}  // namespace qinghe
