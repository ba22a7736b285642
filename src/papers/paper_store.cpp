#include "papers/paper_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string_view>

#include "papers/durable_write.h"
#include "papers/paper_format.h"

namespace qinghe {

namespace {

// Paper files are about a kilobyte, so one block holds a whole file; a longer
// line than this makes the buffer grow for that file.
constexpr std::size_t READ_BLOCK_SIZE = 65536;
// Temporary names left behind by a crash (or used by another run) are skipped;
// this many taken names in a row means something else is wrong.
constexpr int MAX_TEMP_NAME_TRIES = 100;

// Adds the questions of the file at `path` to `into`, reading through `buffer`.
void readPaperFile(const char* path, std::vector<char>& buffer, QuestionSet& into) {
  // O_NONBLOCK keeps a named pipe called "x.txt" from stopping the start-up; it
  // changes nothing for regular files.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  const auto addLine = [&into](std::string_view line) {
    if (const std::optional<std::string_view> text = questionTextOfLine(line)) into.insert(*text);
  };
  std::size_t filled = 0;  // bytes of an unfinished line at the front of the buffer
  for (;;) {
    if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    // A read error (EISDIR for a directory) ends the file; lines read before it count.
    if (got <= 0) {
      if (got == 0) splitPaperLines(std::string_view(buffer.data(), filled), true, addLine);
      break;
    }
    filled += static_cast<std::size_t>(got);
    const std::size_t used = splitPaperLines(std::string_view(buffer.data(), filled), false, addLine);
    std::memmove(buffer.data(), buffer.data() + used, filled - used);
    filled -= used;
  }
  close(fd);
}

// Creates a new, empty temporary file in `folder` and returns its descriptor,
// or -1. The name starts with "." and ends in ".tmp", so the reader never takes
// it for a paper.
int createTempFile(const std::string& folder, std::string* tempPath) {
  const std::string prefix = folder + "/.paper-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < MAX_TEMP_NAME_TRIES; ++attempt) {
    *tempPath = prefix + std::to_string(attempt) + ".tmp";
    const int fd = open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the complete paper at `tempPath` the name `path`, unless that name is
// taken (errno EEXIST). The temporary name may remain and is removed by the caller.
bool publishNoReplace(const std::string& tempPath, const std::string& path) {
  if (link(tempPath.c_str(), path.c_str()) == 0) return true;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  return renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

bool directoryExists(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

bool createDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

std::vector<std::string> getFilesInDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

void loadUserQuestions(const std::string& folder, QuestionSet& into) {
  into.clear();
  if (!directoryExists(folder)) return;
  std::vector<char> buffer(READ_BLOCK_SIZE);
  std::string path;
  for (const std::string& name : getFilesInDirectory(folder)) {
    if (!isPaperFileName(name)) continue;
    path.assign(folder).append("/").append(name);
    readPaperFile(path.c_str(), buffer, into);
  }
}

bool savePaper(const std::string& folder, const std::tm& localTime, const std::vector<std::string>& questions,
               std::string* savedPath) {
  const std::string content = formatPaper(questions);
  std::string tempPath;
  const int fd = createTempFile(folder, &tempPath);
  if (fd < 0) return false;
  bool written = writeAll(fd, content) && fsync(fd) == 0;
  if (close(fd) != 0) written = false;
  if (!written) {
    unlink(tempPath.c_str());
    return false;
  }
  // link() never replaces an existing name: a taken name (two papers in one
  // second, a clock set back) moves the paper on to the next sequence number.
  // File systems without hard links (a FAT-formatted stick, for one) get the
  // same create-new semantics from a rename that refuses to replace.
  for (int sequence = 1;; ++sequence) {
    const std::string path = folder + "/" + paperFileName(localTime, sequence);
    if (publishNoReplace(tempPath, path)) {
      unlink(tempPath.c_str());
      syncDirectory(folder);
      if (savedPath != nullptr) *savedPath = path;
      return true;
    }
    if (errno != EEXIST || sequence == INT_MAX) break;
  }
  unlink(tempPath.c_str());
  return false;
}

}  // namespace qinghe
