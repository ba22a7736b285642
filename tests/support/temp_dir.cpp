/*
 * Gives tests a disposable folder, a temporary change of working directory, and helpers that
 * write, read and list files. Names given as strings are UTF-8 and pass through pathOf on the way
 * in, while utf8Of turns paths back, so both directions agree on each platform. The string
 * overloads of readFile and writeFile only convert and forward to the path overloads, which do the
 * work. Setup failures throw; cleanup in the destructors drops file-system errors.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace qinghe::testing {

namespace fs = std::filesystem;

#ifdef _WIN32
// Windows has no mkdtemp: random names are tried until one is new. The
// temporary folder is Windows' own (under wine too, where /tmp would be a Unix
// path that the program's Windows file calls see only through the Z: drive).
TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "qinghe-test-%08x", static_cast<unsigned>(random()));
    const fs::path candidate = fs::temp_directory_path() / name;
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another attempt and path_ only takes a folder made here.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no new temporary folder");
}
#else
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "qinghe-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs a writable buffer, and `pattern` then holds
  // the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  // An exception leaving a destructor would end the whole test run, so errors land here instead.
  std::error_code ignored;
  // Tests may take write or search rights away to provoke failures.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The rights are added before the iterator steps on into this folder, so that it can be
    // entered and its entries removed.
    if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // The walk visits only what lies beneath path_, so the top folder needs its own call.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempDir::at(const std::string& relative) const { return utf8Of(path_ / pathOf(relative)); }

// previous_ is taken before the change; if changing throws, the directory is still the old one.
ScopedWorkingDirectory::ScopedWorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

fs::path pathOf(std::string_view utf8) {
#ifdef _WIN32
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return fs::path(std::string(utf8));
#endif
}

std::string utf8Of(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

std::string readFile(const std::string& file) { return readFile(pathOf(file)); }
// Without this overload a literal would convert equally well to std::string and fs::path, making
// the call ambiguous.
std::string readFile(const char* file) { return readFile(pathOf(file)); }
void writeFile(const std::string& file, const std::string& content) { writeFile(pathOf(file), content); }
void writeFile(const char* file, const std::string& content) { writeFile(pathOf(file), content); }

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  // Copying no bytes sets failbit on `content`, but str() still returns "".
  content << in.rdbuf();
  return content.str();
}

void writeFile(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + utf8Of(file));
}

#ifdef _WIN32
const std::uintmax_t HUGE_FILE_BYTES = std::uintmax_t{1} << 30;
#else
const std::uintmax_t HUGE_FILE_BYTES = std::uintmax_t{1} << 40;
#endif

void writeHugeFile(const fs::path& file, const std::string& start) {
  writeFile(file, start);
  // Must follow writeFile, which truncates; growing keeps `start` at the front and reads as zeros
  // after it.
  fs::resize_file(file, HUGE_FILE_BYTES);
}

#ifndef _WIN32
unsigned permissionBits(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  EXPECT_FALSE(error) << file << ": " << error.message();
  return static_cast<unsigned>(status.permissions() & fs::perms::mask);
}
#endif

std::vector<std::string> entryNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(utf8Of(entry.path().filename()));
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> folderContents(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Subfolders are not entered, so changes inside them do not show.
    entries[utf8Of(entry.path().filename())] = entry.is_regular_file() ? readFile(entry.path()) : "<dir>";
  }
  return entries;
}

}  // namespace qinghe::testing
