#pragma once

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace qinghe {

// Every draw of the program comes through this seam, and how many draws each
// question and paper takes, in which order, is a contract that tests pin:
// DRAW_ORDER.md beside this file lists it.

/// Seeds the C library's generator (srand); called once per run.
void seedRandom(unsigned int seed);

/// Replaces rand() with a fixed list of draws while it lives, and counts how many
/// were taken. Draws past the end of the list return 0, 1, 2, ... (so that a
/// redraw loop still ends) and are counted as overruns, so a test can tell
/// "consumed too many" from "consumed exactly".
/// Only one may be active at a time; copying is disabled because two owners of
/// the one hook would be a bug.
class ScriptedDraws {
 public:
  explicit ScriptedDraws(std::vector<int> draws);
  ~ScriptedDraws();
  ScriptedDraws(const ScriptedDraws&) = delete;
  ScriptedDraws& operator=(const ScriptedDraws&) = delete;

  /// Number of draws taken so far, overruns included.
  std::size_t consumed() const { return next_; }
  /// Draws taken beyond the end of the script.
  std::size_t overruns() const { return next_ > draws_.size() ? next_ - draws_.size() : 0; }
  /// True when every scripted draw was taken and none more.
  bool exactlyUsedUp() const { return next_ == draws_.size(); }

  int take();

 private:
  std::vector<int> draws_;
  std::size_t next_ = 0;
};

namespace detail {
// The active script, or null in production. Single-threaded by design.
extern ScriptedDraws* activeScript;
}  // namespace detail

/// The program's one source of random numbers. Every draw that a question, a
/// bracket or a fallback question needs goes through drawRandom(), which calls the
/// C library's rand() itself, so that one seeded sequence feeds the whole run in a
/// fixed order. Tests replace the sequence with ScriptedDraws. Inline, because
/// a question takes up to twenty draws.
inline int drawRandom() {
  if (detail::activeScript != nullptr) [[unlikely]]
    return detail::activeScript->take();
  return std::rand();
}

/// min + drawRandom() % (max - min + 1): exactly one draw, also when min ==
/// max. Requires min <= max. Every level generator's randomNumber is this.
inline int randomInRange(int min, int max) { return min + drawRandom() % (max - min + 1); }

}  // namespace qinghe
