// The file system kept in memory. See memory_file_system.h.
#include "platform/memory_file_system.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace qinghe::platform {

namespace {

using Node = MemoryFileSystem::Node;
using Nodes = MemoryFileSystem::Nodes;

// Whole seconds. The system clock can be set back, so a later write may carry an earlier time.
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
  // 1 for an absolute path, 0 for a relative one: the part of `key` that ".." may not cut away,
  // and right after which no separator is added.
  const std::size_t rootLength = key.size();
  std::size_t start = 0;
  // `<=` lets a final "/" yield one last empty name, which is skipped; `start` then passes the end
  // and stops the loop before substr() could throw.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view name = std::string_view(path).substr(start, end - start);
    if (name == "..") {
      const std::size_t slash = key.rfind('/');
      // Drops the last name: "a/b" becomes "a", "/a" becomes "/" and "a" becomes "". At the top
      // there is nothing to drop, so "../x" ends as "x".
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
  // "a/b" gives "a", "/a" gives "/" and "a" gives "". The view points into `key` or at a literal,
  // so the caller's string must outlive it.
  const std::size_t slash = key.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? std::string_view("/") : key.substr(0, slash);
}

// The entries right inside the folder `key`, in the order of `nodes`. Below any
// folder but the working folder and the root they lie together, from
// "key/" on.
template <typename Visit>
void forEachChild(const Nodes& nodes, std::string_view key, Visit&& visit) {
  // The prefix search below cannot serve these two: adding "/" would turn "" into "/" and "/" into
  // "//". So the whole map is scanned and each entry's parent compared.
  if (key.empty() || key == "/") {
    for (const auto& [entry, node] : nodes) {
      if (parentOf(entry) == key) visit(entry);
    }
    return;
  }
  const std::string below = std::string(key) + "/";
  // Starting at "a/" rather than "a" steps past siblings such as "a-b", which sort between the
  // two, since '-' comes before '/'. The first key without the prefix ends the range.
  for (auto it = nodes.lower_bound(below); it != nodes.end() && it->first.starts_with(below); ++it) {
    if (it->first.find('/', below.size()) == std::string::npos) visit(it->first);
  }
}

bool isFolderKey(const Nodes& nodes, std::string_view key) {
  // These two have no node, yet they exist even in an empty map; without this line nothing could
  // be created at the top.
  if (key.empty() || key == "/") return true;
  const auto found = nodes.find(key);
  return found != nodes.end() && found->second.folder;
}

// A failure with the errno value the POSIX call would give, of the kind the
// POSIX disk's calls report for it; judged here, not by the platform's table,
// so that the kinds are the same where the OS's error numbers are Windows'.
Status failure(int error, const std::string& what) {
  ErrorKind kind = ErrorKind::Other;
  switch (error) {
    case ENOENT:
    case ENOTDIR: kind = ErrorKind::NotFound; break;
    case EEXIST: kind = ErrorKind::AlreadyExists; break;
    case EISDIR: kind = ErrorKind::NotRegularFile; break;
    default: break;
  }
  return Status::failure(kind, error, what);
}

}  // namespace
Status MemoryFileSystem::moveFile(const std::string& from, const std::string& to, bool replace) {
  const std::string source = normalized(from);
  const std::string target = normalized(to);
  const auto found = nodes_.find(source);
  if (found == nodes_.end() || found->second.folder) return failure(ENOENT, to);
  if (!isFolderKey(nodes_, parentOf(target))) return failure(ENOENT, to);
  // Has to come before the look at `target`, which would find the source itself and answer EEXIST
  // when `replace` is false.
  if (target == source) return {};
  const auto taken = nodes_.find(target);
  // With `replace` only a folder stands in the way (EISDIR); without it any entry does (EEXIST).
  if (taken != nodes_.end() && (!replace || taken->second.folder)) return failure(replace ? EISDIR : EEXIST, to);
  // Taken out before erase() destroys the node. The modification time moves along, since the
  // content is not written anew.
  Node moved = std::move(found->second);
  nodes_.erase(found);
  nodes_[target] = std::move(moved);
  return {};
}

bool MemoryFileSystem::directoryExists(const std::string& path) {
  const std::lock_guard lock(mutex_);
  return isFolderKey(nodes_, normalized(path));
}

Status MemoryFileSystem::createDirectory(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const std::string key = normalized(path);
  // A file of that name counts as taken too. Parents are not made: "a/b" without a folder "a"
  // gives ENOENT, also when "a" is a file.
  if (key.empty() || key == "/" || nodes_.contains(key)) return failure(EEXIST, path);
  if (!isFolderKey(nodes_, parentOf(key))) return failure(ENOENT, path);
  nodes_[key] = Node{true, {}, wallClockSeconds()};
  return {};
}

Status MemoryFileSystem::getFilesInDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  const std::lock_guard lock(mutex_);
  const std::string key = normalized(path);
  if (!isFolderKey(nodes_, key)) return failure(ENOENT, path);
  // In "d/x" the name starts after the slash; for "x" rfind() gives npos, and npos + 1 wraps to 0,
  // so the whole entry is the name.
  forEachChild(nodes_, key,
               [names](const std::string& entry) { names->push_back(entry.substr(entry.rfind('/') + 1)); });
  return {};
}

Status MemoryFileSystem::readRegularFile(const std::string& path, std::size_t limit, std::string* content) {
  content->clear();
  const std::lock_guard lock(mutex_);
  const std::string key = normalized(path);
  if (isFolderKey(nodes_, key)) return Status::failure(ErrorKind::NotRegularFile, 0, path);
  const auto found = nodes_.find(key);
  if (found == nodes_.end()) return failure(ENOENT, path);
  // The limit itself is allowed: with 10, ten bytes are read and eleven are TooLarge, leaving
  // `content` empty.
  if (found->second.content.size() > limit) return Status::failure(ErrorKind::TooLarge, 0, path);
  content->assign(found->second.content);
  return {};
}

Status MemoryFileSystem::modificationTime(const std::string& path, std::int64_t* seconds) {
  const std::lock_guard lock(mutex_);
  const std::string key = normalized(path);
  const auto found = nodes_.find(key);
  if (found == nodes_.end()) {
    // Only the working folder and the root are folders without a node; they have no recorded time
    // and report 0.
    if (!isFolderKey(nodes_, key)) return failure(ENOENT, path);
    *seconds = 0;
    return {};
  }
  *seconds = found->second.modified;
  return {};
}

Status MemoryFileSystem::removeFile(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const std::string key = normalized(path);
  if (isFolderKey(nodes_, key)) return failure(EISDIR, path);
  if (nodes_.erase(key) == 0) return failure(ENOENT, path);
  return {};
}

// Moves the file instead of giving it a second name, so *fromStays is false whatever the outcome.
// A `to` taken by another entry gives EEXIST and changes nothing.
Status MemoryFileSystem::linkAsNew(const std::string& from, const std::string& to, bool* fromStays) {
  const std::lock_guard lock(mutex_);
  *fromStays = false;
  return moveFile(from, to, false);
}

Status MemoryFileSystem::moveReplacing(const std::string& from, const std::string& to) {
  const std::lock_guard lock(mutex_);
  return moveFile(from, to, true);
}

void MemoryFileSystem::copyAccess(const std::string& /*model*/, const std::string& /*path*/) {
  // Files in memory have no owner or permission bits to take.
}

Status MemoryFileSystem::writeNewFile(const std::string& path, std::string_view content, FileAccess /*access*/,
                                      Durability /*durability*/) {
  // The lock spans the check and the insertion, so of several threads writing the same new path
  // only one succeeds.
  const std::lock_guard lock(mutex_);
  const std::string key = normalized(path);
  if (key.empty() || key == "/" || nodes_.contains(key)) return failure(EEXIST, path);
  if (!isFolderKey(nodes_, parentOf(key))) return failure(ENOENT, path);
  nodes_[key] = Node{false, std::string(content), wallClockSeconds()};
  return {};
}

Status MemoryFileSystem::overwriteFileInPlace(const std::string& path, std::string_view content,
                                              Durability /*durability*/) {
  const std::lock_guard lock(mutex_);
  const std::string key = normalized(path);
  if (isFolderKey(nodes_, key)) return failure(EISDIR, path);
  const auto found = nodes_.find(key);
  if (found == nodes_.end()) return failure(ENOENT, path);
  found->second.content.assign(content);
  found->second.modified = wallClockSeconds();
  return {};
}

void MemoryFileSystem::syncFolder(const std::string& /*folder*/) {
  // Entries in memory are there once made.
}

Status MemoryFileSystem::removeDirectory(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const std::string key = normalized(path);
  const auto found = nodes_.find(key);
  // The working folder and the root end here too, having no node: they cannot be removed.
  if (found == nodes_.end()) return failure(ENOENT, path);
  if (!found->second.folder) return failure(ENOTDIR, path);
  bool empty = true;
  forEachChild(nodes_, key, [&empty](const std::string&) { empty = false; });
  if (!empty) return failure(ENOTEMPTY, path);
  nodes_.erase(found);
  return {};
}

Status MemoryFileSystem::inspectEntry(const std::string& path, EntryInfo* info) {
  *info = EntryInfo{};
  const std::lock_guard lock(mutex_);
  const std::string key = normalized(path);
  if (key.empty() || key == "/") {
    info->type = EntryType::Folder;
    return {};
  }
  const auto found = nodes_.find(key);
  // A missing entry is no failure: the call succeeds and `info` keeps the defaults set above.
  if (found == nodes_.end()) return {};
  info->type = found->second.folder ? EntryType::Folder : EntryType::File;
  info->size = found->second.content.size();
  // Whole seconds only, so two writes within one second show the same value: second 5 gives
  // 5000000000.
  info->modifiedNanoseconds = found->second.modified * 1000000000;
  return {};
}

Status MemoryFileSystem::renameEntry(const std::string& from, const std::string& to) {
  const std::lock_guard lock(mutex_);
  const std::string source = normalized(from);
  const std::string target = normalized(to);
  const auto found = nodes_.find(source);
  if (found == nodes_.end()) return failure(ENOENT, from);
  if (!isFolderKey(nodes_, parentOf(target))) return failure(ENOENT, to);
  if (target == source) return {};
  if (nodes_.contains(target)) return failure(EEXIST, to);
  // A folder moves with everything below it.
  std::map<std::string, Node, std::less<>> moved;
  moved[target] = std::move(found->second);
  nodes_.erase(found);
  const std::string below = source + "/";
  for (auto it = nodes_.lower_bound(below); it != nodes_.end() && it->first.starts_with(below);) {
    // Only the leading source is swapped: in a move from "a" to "c", "a/b/x" loses its first
    // character and becomes "c/b/x".
    moved[target + it->first.substr(source.size())] = std::move(it->second);
    it = nodes_.erase(it);
  }
  nodes_.merge(moved);
  return {};
}

Status MemoryFileSystem::readSmallFile(const std::string& path, std::size_t limit, std::string* content) {
  // Takes no lock here: readRegularFile() takes mutex_ itself, and a std::mutex may not be locked
  // twice by one thread.
  return readRegularFile(path, limit, content);
}

ChangeAccess MemoryFileSystem::othersMayChange(const std::string& path) { return {OthersMayChange::Nobody, {}, path}; }

// Nothing in memory changes but by its owner's own calls, so waiting for a
// change is waiting for the time to pass.
std::unique_ptr<FolderWatch> MemoryFileSystem::watchFolder(const std::string& /*folder*/) { return sleepingWatch(); }

void MemoryFileSystem::clear() {
  const std::lock_guard lock(mutex_);
  nodes_.clear();
}

}  // namespace qinghe::platform
