#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe::platform {

/// A file system kept in memory, for tests and for programs that must run a
/// whole session many thousand times a second (the dialogue fuzzer): no call
/// reaches the disk. The calls keep the meaning FileSystem gives them. Paths
/// are names separated by "/", relative to a working folder that starts empty
/// (or, with a leading "/", to an empty root); "." names are skipped. Errors
/// carry the errno values of the POSIX calls, of the kinds the POSIX disk's
/// calls report for them, on every platform. Modification times are the
/// wall-clock time of the last write, as a disk keeps them, read without
/// time() so that a program's fake clock neither moves for them nor governs
/// them. There are no links, owners or permission bits; a watch only sleeps,
/// since nothing changes but by the owner's own calls. Safe to call from
/// several threads.
class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem() = default;

  bool directoryExists(const std::string& path) override;
  Status createDirectory(const std::string& path) override;
  Status getFilesInDirectory(const std::string& path, std::vector<std::string>* names) override;
  Status readRegularFile(const std::string& path, std::size_t limit, std::string* content) override;
  Status readSmallFile(const std::string& path, std::size_t limit, std::string* content) override;
  Status modificationTime(const std::string& path, std::int64_t* seconds) override;
  Status removeFile(const std::string& path) override;
  Status removeDirectory(const std::string& path) override;
  Status inspectEntry(const std::string& path, EntryInfo* info) override;
  Status renameEntry(const std::string& from, const std::string& to) override;
  Status writeNewFile(const std::string& path, std::string_view content, FileAccess access,
                      Durability durability) override;
  Status overwriteFileInPlace(const std::string& path, std::string_view content, Durability durability) override;
  void syncFolder(const std::string& folder) override;
  Status linkAsNew(const std::string& from, const std::string& to, bool* fromStays) override;
  Status moveReplacing(const std::string& from, const std::string& to) override;
  void copyAccess(const std::string& model, const std::string& path) override;
  ChangeAccess othersMayChange(const std::string& path) override;
  std::unique_ptr<FolderWatch> watchFolder(const std::string& folder) override;

  /// Removes every file and folder: the file system is as new.
  void clear();

  struct Node {
    bool folder = false;
    std::string content;
    std::int64_t modified = 0;
  };
  /// Every file and folder but the working folder ("") and the root ("/"), by
  /// normalized path.
  using Nodes = std::map<std::string, Node, std::less<>>;

 private:
  // Gives the file at `from` the name `to`: as a new name only when `replace`
  // is false. The caller holds mutex_.
  Status moveFile(const std::string& from, const std::string& to, bool replace);

  std::mutex mutex_;
  Nodes nodes_;
};

}  // namespace qinghe::platform
