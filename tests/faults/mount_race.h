#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace qinghe::testing {

/// What happened when two mounts of one share made one new name at the same
/// instant, over many rounds: how many rounds had exactly one winner, how many
/// two, and what the others were told besides "it exists".
struct MountRace {
  int rounds = 0;
  int exactlyOne = 0;
  int bothWon = 0;
  std::map<std::string, int> otherAnswers;  ///< errno texts, by how often
};

/// Runs `create(path)` for one new name in `first` and in `second` at once
/// (two threads released together), `rounds` times, each round a new name.
/// `create` returns 0 when it made the name, EEXIST when the name was taken,
/// or another errno.
MountRace raceAcrossMounts(const std::filesystem::path& first, const std::filesystem::path& second, int rounds,
                           const std::function<int(const std::string&)>& create);

/// One "[ figures  ]" line about `race` on standard output.
void reportRace(const std::string& what, const MountRace& race);

}  // namespace qinghe::testing
