#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

/// A path as the program takes it (UTF-8 bytes) as a std::filesystem path, and
/// back. The same bytes on POSIX; on Windows a narrow std::filesystem path is
/// read in the C library's code page, which would turn 张三1 into other names.
std::filesystem::path pathOf(std::string_view utf8);
std::string utf8Of(const std::filesystem::path& path);

/// Whole-file helpers for fixtures; readFile returns "" for a missing file.
/// Strings name files as the program does, in UTF-8 (see pathOf).
std::string readFile(const std::filesystem::path& file);
std::string readFile(const std::string& file);
std::string readFile(const char* file);
void writeFile(const std::filesystem::path& file, const std::string& content);
void writeFile(const std::string& file, const std::string& content);
void writeFile(const char* file, const std::string& content);
/// Writes `start` into `file`, then makes the file HUGE_FILE_BYTES long: the
/// rest is a hole that takes no room on the disk.
void writeHugeFile(const std::filesystem::path& file, const std::string& start);
/// Far more than the memory of any test machine (a terabyte); on Windows 1
/// GiB, which wine makes too (it refuses a terabyte).
extern const std::uintmax_t HUGE_FILE_BYTES;
#ifndef _WIN32
/// The permission bits of `file` (0777 and below); fails the test when it cannot be read.
unsigned permissionBits(const std::filesystem::path& file);
#endif

/// The names of the entries directly in `folder`, sorted.
std::vector<std::string> entryNames(const std::filesystem::path& folder);
/// Every entry directly in `folder` by name, with its bytes ("<dir>" for a
/// folder): a picture of the folder to compare before and after.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder);

}  // namespace qinghe::testing
