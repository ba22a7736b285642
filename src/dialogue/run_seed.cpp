#include "dialogue/run_seed.h"

#include <cstdint>

#include "platform/clock.h"
#include "platform/process.h"

namespace qinghe {

unsigned int runSeed() {
  const auto seconds = static_cast<unsigned int>(platform::currentTimeSeconds());
  unsigned int noise = 0;
  if (!platform::fillRandomBytes(&noise, sizeof noise)) {
    const std::uint64_t mixed =
        platform::fineClockTicks() * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(platform::currentProcessId());
    noise = static_cast<unsigned int>(mixed ^ (mixed >> 32));
  }
  return seconds ^ noise;
}

}  // namespace qinghe
