// The working folder, the Documents folder and the environment on POSIX
// systems (Linux). See working_folder.h.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os_error_text.h"
#include "platform/working_folder.h"

namespace qinghe::platform {

namespace {

// Reads errno itself, so it has to run right after the failed call, before another call can
// overwrite the code.
Status fromErrno(ErrorKind kind, const std::string& what) { return Status::failure(kind, errno, what); }

}  // namespace

Status enterWorkingFolder(const std::string& path) {
  if (::chdir(path.c_str()) != 0) return fromErrno(osErrorKind(errno), path);
  return {};
}

Status absolutePath(const std::string& path, std::string* absolute) {
  if (path.starts_with("/")) {
    *absolute = path;
    return {};
  }
  std::vector<char> buffer(4096);
  // A path longer than the buffer fails with ERANGE and is retried at double the size, 4096 then
  // 8192; another error ends the loop.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return fromErrno(osErrorKind(errno), path);
    buffer.resize(buffer.size() * 2);
  }
  *absolute = buffer.data();
  if (path.empty() || path == ".") return {};
  // In the root folder getcwd already gives "/", and a second slash would make "//a". From
  // "/home/a", "./x.txt" becomes "/home/a/x.txt"; ".." parts stay unresolved.
  if (absolute->back() != '/') absolute->push_back('/');
  *absolute += path.starts_with("./") ? path.substr(2) : path;
  return {};
}

Status documentsFolder(std::string* path) {
  // The user database, not $HOME: the program reads no variable but its own.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  // A user without an entry leaves found null while error is 0, so the pointer decides, not the
  // code.
  if (found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') {
    return Status::failure(ErrorKind::NotFound, error, "Documents");
  }
  *path = std::string(entry.pw_dir) + (std::string(entry.pw_dir).ends_with("/") ? "" : "/") + "Documents";
  return {};
}

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives nullopt, while one set to nothing gives an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace qinghe::platform
