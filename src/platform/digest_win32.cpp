// The SHA-256 digest on Windows, from the system's BCrypt. See digest.h.
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "platform/digest.h"

namespace qinghe::platform {

namespace {

[[noreturn]] void digestFailed(NTSTATUS status) {
  std::fprintf(stderr, "BCrypt could not compute a SHA-256 digest (NTSTATUS 0x%08lx)\n",
               static_cast<unsigned long>(status));
  std::abort();
}

}  // namespace

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  // The algorithm provider is opened once: opening it is the costly step, and a
  // handle may be used by many threads at once.
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    const NTSTATUS status = ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) digestFailed(status);
    return handle;
  }();
  std::array<unsigned char, 32> digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) digestFailed(status);
  // BCryptHashData takes at most a ULONG of bytes a call.
  constexpr std::size_t MOST_A_CALL = 1u << 30;
  for (std::size_t at = 0; at < bytes.size(); at += MOST_A_CALL) {
    const std::size_t size = bytes.size() - at < MOST_A_CALL ? bytes.size() - at : MOST_A_CALL;
    // BCrypt only reads the input, though its signature is not const.
    auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at));
    status = ::BCryptHashData(hash, input, static_cast<ULONG>(size), 0);
    if (!BCRYPT_SUCCESS(status)) digestFailed(status);
  }
  status = ::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) digestFailed(status);
  ::BCryptDestroyHash(hash);
  return digest;
}

}  // namespace qinghe::platform
