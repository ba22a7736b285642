// The parts of process.h that are the same on every platform.
#include "platform/process.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/clock.h"

namespace qinghe::platform {

namespace {

// Set at compile time by constinit, so a draw from another file's static initializer already finds
// a source.
constinit std::atomic<RandomSource> randomSource{fillRandomBytesFromOs};

}  // namespace

std::string hostName() { return encodeHostName(hostNameFromOs()); }

bool fillRandomBytes(void* bytes, std::size_t size) {
  return randomSource.load(std::memory_order_relaxed)(bytes, size);
}

void setRandomSource(RandomSource source) {
  randomSource.store(source == nullptr ? fillRandomBytesFromOs : source, std::memory_order_relaxed);
}

std::string encodeHostName(std::string_view name) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string host;
  for (const char c : name) {
    if (c == '.' || c == '\0') break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (plain) {
      host.push_back(c);
    } else {
      // Made unsigned first, as a negative char would index outside HEX. "é" in UTF-8, bytes C3
      // A9, becomes "%C3%A9".
      const auto byte = static_cast<unsigned char>(c);
      host.push_back('%');
      host.push_back(HEX[byte >> 4]);
      host.push_back(HEX[byte & 0xF]);
    }
  }
  return host.empty() ? "host" : host;
}

std::string randomToken() {
  static std::atomic<std::uint64_t> counter{0};
  unsigned char bytes[8] = {};
  std::uint64_t value = 0;
  if (fillRandomBytes(bytes, sizeof bytes)) {
    for (const unsigned char byte : bytes) value = value << 8 | byte;
  }
  // `*` binds tighter than `^`: clock plus counter is multiplied, then xored with the process id
  // shifted up by 40 bits. The multiplier is odd, so different sums stay different modulo 2^64.
  // When the source failed, `value` comes in as 0.
  value ^= (fineClockTicks() + counter++) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(currentProcessId())
                                                                        << 40;
  // Sixteen digits and the final NUL; %016 keeps leading zeros.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace qinghe::platform
