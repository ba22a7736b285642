#include "generators/random_source.h"

#include <cstdlib>

namespace qinghe {

namespace detail {
ScriptedDraws* activeScript = nullptr;
}  // namespace detail

using detail::activeScript;

void seedRandom(unsigned int seed) { std::srand(seed); }

ScriptedDraws::ScriptedDraws(std::vector<int> draws) : draws_(std::move(draws)) { activeScript = this; }

ScriptedDraws::~ScriptedDraws() {
  if (activeScript == this) activeScript = nullptr;
}

int ScriptedDraws::take() {
  const std::size_t index = next_++;
  if (index < draws_.size()) return draws_[index];
  // Past the end: 0, 1, 2, ... so that a loop that redraws until a value changes
  // still ends and the test can report the overrun instead of hanging.
  return static_cast<int>((index - draws_.size()) % 1000);
}

}  // namespace qinghe
