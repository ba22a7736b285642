#pragma once

#include <filesystem>
#include <string>

namespace qinghe::testing {

/// A fresh folder under the system's temporary directory, removed with all it
/// holds (write permissions restored first) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// path() / relative, as a string.
  std::string at(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

/// Makes `dir` the working directory while it lives, and restores the old one.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& dir);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

/// Whole-file helpers for fixtures; readFile returns "" for a missing file.
std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& content);

}  // namespace qinghe::testing
