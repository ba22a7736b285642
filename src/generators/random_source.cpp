#include "generators/random_source.h"

#include <cstdlib>

namespace qinghe {

namespace {
// The active script, or null in production. Single-threaded by design.
ScriptedDraws* activeScript = nullptr;
}  // namespace

int drawRandom() {
  if (activeScript != nullptr) return activeScript->take();
  return std::rand();
}

void seedRandom(unsigned int seed) { std::srand(seed); }

ScriptedDraws::ScriptedDraws(std::vector<int> draws) : draws_(std::move(draws)) {
  activeScript = this;
}

ScriptedDraws::~ScriptedDraws() {
  if (activeScript == this) activeScript = nullptr;
}

int ScriptedDraws::take() {
  const std::size_t index = next_++;
  return index < draws_.size() ? draws_[index] : 0;
}

}  // namespace qinghe
