#include "dialogue/password_hash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace qinghe {

namespace {

// crypt_r writes into this buffer; it is large (about 32 KiB), so it lives on the heap.
std::unique_ptr<crypt_data> newCryptData() {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  return data;
}

// Hashes `phrase` with `setting`; empty when libxcrypt refused either. A result
// starting with '*' is libxcrypt's failure token.
std::string cryptWith(std::string_view phrase, std::string_view setting) {
  const std::string phraseCopy(phrase);
  const std::string settingCopy(setting);
  if (phraseCopy.find('\0') != std::string::npos || settingCopy.find('\0') != std::string::npos) return {};
  auto data = newCryptData();
  const char* hashed = crypt_r(phraseCopy.c_str(), settingCopy.c_str(), data.get());
  if (hashed == nullptr || hashed[0] == '*' || hashed[0] == '\0') return {};
  return hashed;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

std::optional<std::string> hashPassword(std::string_view password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) return std::nullopt;
  std::string hashed = cryptWith(password, setting);
  if (hashed.empty()) return std::nullopt;
  return hashed;
}

bool isStoredPassword(std::string_view stored) {
  // Checked by shape alone, without hashing, so that reading the table at
  // start-up costs nothing: libxcrypt must know the method and consider it
  // current (legacy DES-style hashes, which plain text can resemble, are
  // refused), and a non-empty hash must follow the last '$', so a bare setting
  // without a hash is refused too.
  const std::string copy(stored);
  if (copy.empty() || copy[0] != '$' || copy.find('\0') != std::string::npos) return false;
  if (crypt_checksalt(copy.c_str()) != CRYPT_SALT_OK) return false;
  const std::size_t lastDollar = copy.rfind('$');
  if (lastDollar < 3 || lastDollar + 1 == copy.size()) return false;
  for (std::size_t i = lastDollar + 1; i < copy.size(); ++i) {
    const char c = copy[i];
    const bool base64 = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '/';
    if (!base64) return false;
  }
  return true;
}

bool verifyPassword(std::string_view typed, std::string_view stored) {
  if (!isStoredPassword(stored)) return false;
  const std::string hashed = cryptWith(typed, stored);
  if (hashed.empty()) return false;
  return constantTimeEquals(hashed, stored);
}

}  // namespace qinghe
