#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace qinghe::bench {

/// The history the benchmarks measure against: nine teachers, three per level,
/// each with PAPERS_PER_USER papers of QUESTIONS_PER_PAPER distinct questions
/// made by the level's own generator from a fixed seed.
inline constexpr int PAPERS_PER_USER = 1000;
inline constexpr int QUESTIONS_PER_PAPER = 30;

struct User {
  const char* name;
  std::string_view level;
};
extern const User USERS[9];

/// Writes every user's folder and papers under `dir`; returns the bytes of the
/// distinct question texts written.
std::size_t writeHistory(const std::filesystem::path& dir);

/// The same for the first `users` of USERS with `papersPerUser` papers each;
/// the other users get no folder.
std::size_t writeHistory(const std::filesystem::path& dir, std::size_t users, int papersPerUser);

}  // namespace qinghe::bench
