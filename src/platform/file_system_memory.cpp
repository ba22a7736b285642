// The file system of file_system.h kept in memory, for programs that must run
// a whole session many thousand times a second (the dialogue fuzzer): no call
// reaches the disk. Such a program links this file in place of the
// platform's own file_system_posix.cpp; the calls keep the meaning
// file_system.h gives them. Paths are names separated by "/", relative to a
// working folder that starts empty (or, with a leading "/", to an empty root);
// "." names are skipped. Errors carry the errno values of the POSIX calls.
// Modification times are the wall-clock time of the last write, as a disk
// keeps them, read without time() so that a program's fake clock neither
// moves for them nor governs them. Safe to call from several threads.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/file_system.h"
#include "platform/os_error_text.h"

namespace qinghe::platform {

namespace {

struct Node {
  bool folder = false;
  std::string content;
  std::int64_t modified = 0;
};

// Every file and folder but the working folder ("") and the root ("/"), by
// normalized path.
std::mutex nodesMutex;
std::map<std::string, Node, std::less<>> nodes;

std::int64_t wallClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// True when `path` is its own normalized form: no empty, "." or ".." name
// and no "/" at the end (but for the root itself).
bool isNormalized(std::string_view path) {
  if (path.ends_with('/')) return false;
  std::size_t start = path.starts_with('/') ? 1 : 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

// "a/./b//c" -> "a/b/c"; "/x" keeps its leading "/"; ".." leaves a folder.
std::string normalized(const std::string& path) {
  if (isNormalized(path)) return path;
  std::string key = path.starts_with('/') ? "/" : "";
  const std::size_t rootLength = key.size();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view name = std::string_view(path).substr(start, end - start);
    if (name == "..") {
      const std::size_t slash = key.rfind('/');
      key.resize(slash == std::string::npos || slash < rootLength ? rootLength : slash);
    } else if (!name.empty() && name != ".") {
      if (key.size() > rootLength) key += '/';
      key += name;
    }
    start = end + 1;
  }
  return key;
}

// The folder that holds `key`: "" for the working folder, "/" for the root.
std::string_view parentOf(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? std::string_view("/") : key.substr(0, slash);
}

// The entries right inside the folder `key`, in the order of `nodes`. Below any
// folder but the working folder and the root they lie together, from
// "key/" on.
template <typename Visit>
void forEachChild(std::string_view key, Visit&& visit) {
  if (key.empty() || key == "/") {
    for (const auto& [entry, node] : nodes) {
      if (parentOf(entry) == key) visit(entry);
    }
    return;
  }
  const std::string below = std::string(key) + "/";
  for (auto it = nodes.lower_bound(below); it != nodes.end() && it->first.starts_with(below); ++it) {
    if (it->first.find('/', below.size()) == std::string::npos) visit(it->first);
  }
}

bool isFolderKey(std::string_view key) {
  if (key.empty() || key == "/") return true;
  const auto found = nodes.find(key);
  return found != nodes.end() && found->second.folder;
}

// A failure with the errno value the POSIX call would give, of the kind the
// disk's calls report for it.
Status failure(int error, const std::string& what) { return Status::failure(osErrorKind(error), error, what); }

// Gives the file at `from` the name `to`: as a new name only when `replace`
// is false. The caller holds nodesMutex.
Status moveFile(const std::string& from, const std::string& to, bool replace) {
  const std::string source = normalized(from);
  const std::string target = normalized(to);
  const auto found = nodes.find(source);
  if (found == nodes.end() || found->second.folder) return failure(ENOENT, to);
  if (!isFolderKey(parentOf(target))) return failure(ENOENT, to);
  if (target == source) return {};
  const auto taken = nodes.find(target);
  if (taken != nodes.end() && (!replace || taken->second.folder)) return failure(replace ? EISDIR : EEXIST, to);
  Node moved = std::move(found->second);
  nodes.erase(found);
  nodes[target] = std::move(moved);
  return {};
}

}  // namespace

bool directoryExists(const std::string& path) {
  const std::lock_guard lock(nodesMutex);
  return isFolderKey(normalized(path));
}

Status createDirectory(const std::string& path) {
  const std::lock_guard lock(nodesMutex);
  const std::string key = normalized(path);
  if (key.empty() || key == "/" || nodes.contains(key)) return failure(EEXIST, path);
  if (!isFolderKey(parentOf(key))) return failure(ENOENT, path);
  nodes[key] = Node{true, {}, wallClockSeconds()};
  return {};
}

Status getFilesInDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  const std::lock_guard lock(nodesMutex);
  const std::string key = normalized(path);
  if (!isFolderKey(key)) return failure(ENOENT, path);
  forEachChild(key, [names](const std::string& entry) { names->push_back(entry.substr(entry.rfind('/') + 1)); });
  return {};
}

Status readRegularFile(const std::string& path, std::string* content) {
  content->clear();
  const std::lock_guard lock(nodesMutex);
  const std::string key = normalized(path);
  if (isFolderKey(key)) return Status::failure(ErrorKind::NotRegularFile, 0, path);
  const auto found = nodes.find(key);
  if (found == nodes.end()) return failure(ENOENT, path);
  content->assign(found->second.content);
  return {};
}

Status modificationTime(const std::string& path, std::int64_t* seconds) {
  const std::lock_guard lock(nodesMutex);
  const std::string key = normalized(path);
  const auto found = nodes.find(key);
  if (found == nodes.end()) {
    if (!isFolderKey(key)) return failure(ENOENT, path);
    *seconds = 0;
    return {};
  }
  *seconds = found->second.modified;
  return {};
}

Status removeFile(const std::string& path) {
  const std::lock_guard lock(nodesMutex);
  const std::string key = normalized(path);
  if (isFolderKey(key)) return failure(EISDIR, path);
  if (nodes.erase(key) == 0) return failure(ENOENT, path);
  return {};
}

Status StagedFile::publishAsNew(const std::string& path) {
  if (temporaryPath_.empty()) return failure(ENOENT, path);
  const std::lock_guard lock(nodesMutex);
  Status status = moveFile(temporaryPath_, path, false);
  if (status.ok()) temporaryPath_.clear();
  return status;
}

Status StagedFile::publishReplacing(const std::string& path) {
  if (temporaryPath_.empty()) return failure(ENOENT, path);
  const std::lock_guard lock(nodesMutex);
  Status status = moveFile(temporaryPath_, path, true);
  if (status.ok()) temporaryPath_.clear();
  return status;
}

void StagedFile::takeAccessOf(const std::string& /*path*/) {
  // Files in memory have no owner or permission bits to take.
}

Status writeNewFile(const std::string& path, std::string_view content, FileAccess /*access*/,
                    Durability /*durability*/) {
  const std::lock_guard lock(nodesMutex);
  const std::string key = normalized(path);
  if (key.empty() || key == "/" || nodes.contains(key)) return failure(EEXIST, path);
  if (!isFolderKey(parentOf(key))) return failure(ENOENT, path);
  nodes[key] = Node{false, std::string(content), wallClockSeconds()};
  return {};
}

Status overwriteFileInPlace(const std::string& path, std::string_view content, Durability /*durability*/) {
  const std::lock_guard lock(nodesMutex);
  const std::string key = normalized(path);
  if (isFolderKey(key)) return failure(EISDIR, path);
  const auto found = nodes.find(key);
  if (found == nodes.end()) return failure(ENOENT, path);
  found->second.content.assign(content);
  found->second.modified = wallClockSeconds();
  return {};
}

void syncFolder(const std::string& /*folder*/) {
  // Entries in memory are there once made.
}

Status removeDirectory(const std::string& path) {
  const std::lock_guard lock(nodesMutex);
  const std::string key = normalized(path);
  const auto found = nodes.find(key);
  if (found == nodes.end()) return failure(ENOENT, path);
  if (!found->second.folder) return failure(ENOTDIR, path);
  bool empty = true;
  forEachChild(key, [&empty](const std::string&) { empty = false; });
  if (!empty) return failure(ENOTEMPTY, path);
  nodes.erase(found);
  return {};
}

Status inspectEntry(const std::string& path, EntryInfo* info) {
  *info = EntryInfo{};
  const std::lock_guard lock(nodesMutex);
  const std::string key = normalized(path);
  if (key.empty() || key == "/") {
    info->type = EntryType::Folder;
    return {};
  }
  const auto found = nodes.find(key);
  if (found == nodes.end()) return {};
  info->type = found->second.folder ? EntryType::Folder : EntryType::File;
  info->size = found->second.content.size();
  info->modifiedNanoseconds = found->second.modified * 1000000000;
  return {};
}

Status renameEntry(const std::string& from, const std::string& to) {
  const std::lock_guard lock(nodesMutex);
  const std::string source = normalized(from);
  const std::string target = normalized(to);
  const auto found = nodes.find(source);
  if (found == nodes.end()) return failure(ENOENT, from);
  if (!isFolderKey(parentOf(target))) return failure(ENOENT, to);
  if (target == source) return {};
  if (nodes.contains(target)) return failure(EEXIST, to);
  // A folder moves with everything below it.
  std::map<std::string, Node, std::less<>> moved;
  moved[target] = std::move(found->second);
  nodes.erase(found);
  const std::string below = source + "/";
  for (auto it = nodes.lower_bound(below); it != nodes.end() && it->first.starts_with(below);) {
    moved[target + it->first.substr(source.size())] = std::move(it->second);
    it = nodes.erase(it);
  }
  nodes.merge(moved);
  return {};
}

Status readSmallFile(const std::string& path, std::size_t limit, std::string* content) {
  Status status = readRegularFile(path, content);
  if (status.ok() && content->size() > limit) {
    content->clear();
    return Status::failure(ErrorKind::TooLarge, 0, path);
  }
  return status;
}

OthersMayChange othersMayChange(const std::string& /*path*/) { return OthersMayChange::Nobody; }

// Nothing in memory changes but by this process's own calls, so waiting for a
// change is waiting for the time to pass.
FolderWatch::~FolderWatch() = default;

bool FolderWatch::watch(const std::string& /*folder*/) {
  handle_ = -1;
  return false;
}

void FolderWatch::wait(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds < 1 ? 1 : milliseconds));
}

}  // namespace qinghe::platform
