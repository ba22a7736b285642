// The SHA-256 digest on Linux, from OpenSSL's libcrypto. See digest.h.
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "platform/digest.h"

namespace qinghe::platform {

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    std::fputs("libcrypto could not compute a SHA-256 digest\n", stderr);
    std::abort();
  }
  return digest;
}

}  // namespace qinghe::platform
