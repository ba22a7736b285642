/*
 * Two threads, one per mount, collect their answers separately; after both end, the answers are
 * paired by round number and tallied, and the tally becomes one log line.
 */
#include "faults/mount_race.h"

#include <barrier>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

namespace qinghe::testing {

MountRace raceAcrossMounts(const std::filesystem::path& first, const std::filesystem::path& second, int rounds,
                           const std::function<int(const std::string&)>& create) {
  std::barrier together(2);
  // Each thread appends only to its own vector, so no lock is needed; reading waits for both
  // joins.
  std::vector<int> answers[2];
  auto creator = [&](int which) {
    for (int round = 0; round < rounds; ++round) {
      const std::string path = ((which == 0 ? first : second) / ("race" + std::to_string(round))).string();
      // The path is built before this wait, so little but the create call follows the release. The
      // barrier resets itself for the next round.
      together.arrive_and_wait();
      answers[which].push_back(create(path));
    }
  };
  std::thread one(creator, 0), two(creator, 1);
  one.join();
  two.join();
  MountRace race;
  race.rounds = rounds;
  for (std::size_t round = 0; round < static_cast<std::size_t>(rounds); ++round) {
    const int a = answers[0][round], b = answers[1][round];
    // 0 against EIO counts here and again below under its text; EEXIST from both counts nowhere.
    race.exactlyOne += (a == 0) != (b == 0) ? 1 : 0;
    race.bothWon += a == 0 && b == 0 ? 1 : 0;
    for (const int answer : {a, b}) {
      if (answer != 0 && answer != EEXIST) ++race.otherAnswers[std::strerror(answer)];
    }
  }
  return race;
}

void reportRace(const std::string& what, const MountRace& race) {
  std::cout << "[ figures  ] " << what << ": " << race.exactlyOne << " of " << race.rounds
            << " rounds with exactly one winner, " << race.bothWon << " with two";
  for (const auto& [answer, times] : race.otherAnswers) std::cout << "; " << times << " told \"" << answer << "\"";
  std::cout << "\n";
}

}  // namespace qinghe::testing
