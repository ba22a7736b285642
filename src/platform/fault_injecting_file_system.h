#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe::platform {

/// The calls of a FileSystem, for naming the one a fault is for.
enum class FileOperation {
  DirectoryExists,
  CreateDirectory,
  GetFilesInDirectory,
  ReadRegularFile,
  ReadSmallFile,
  ModificationTime,
  RemoveFile,
  RemoveDirectory,
  InspectEntry,
  RenameEntry,
  WriteNewFile,
  OverwriteFileInPlace,
  SyncFolder,
  LinkAsNew,
  MoveReplacing,
  CopyAccess,
  OthersMayChange,
  WatchFolder,
};
inline constexpr std::size_t FILE_OPERATION_COUNT = static_cast<std::size_t>(FileOperation::WatchFolder) + 1;

/// Which calls fail and how, made by failing() or claimingDone() and narrowed
/// by the other members: FileFault::failing(FileOperation::RemoveFile,
/// ErrorKind::Busy).after(1).times(3). A call matches when it is of
/// `operation` and, when `pathPart` is not empty, one of its paths contains
/// it. The first `skipped` matching calls pass; the next `count` fail (every
/// one after the skipped ones when `count` is negative).
struct FileFault {
  /// Matching calls return Status::failure(kind, osError, their path). A call
  /// that returns no status fails as it would on a file system that cannot do
  /// it: directoryExists says false, syncFolder and copyAccess do nothing,
  /// othersMayChange says Nobody, watchFolder gives a watch that only sleeps.
  static FileFault failing(FileOperation operation, ErrorKind kind, int osError = 0) {
    FileFault fault;
    fault.operation = operation;
    fault.kind = kind;
    fault.osError = osError;
    return fault;
  }
  /// Matching calls report success without being made: a removal reported
  /// done while the name still stands (a file another process holds open on
  /// Windows), a write that never reached the server.
  static FileFault claimingDone(FileOperation operation) {
    FileFault fault;
    fault.operation = operation;
    fault.claimDone = true;
    return fault;
  }
  /// Matching calls are made as asked, but `meanwhile` runs first: another
  /// process acting at that very moment (a session that breaks the lock and
  /// saves a paper while this one is stopped before its call). `meanwhile`
  /// works on the wrapped file system, not on the wrapper.
  static FileFault interruptedBy(FileOperation operation, std::function<void()> meanwhile) {
    FileFault fault;
    fault.operation = operation;
    fault.meanwhile = std::move(meanwhile);
    return fault;
  }
  FileFault& forPath(std::string part) {
    pathPart = std::move(part);
    return *this;
  }
  FileFault& after(int calls) {
    skipped = calls;
    return *this;
  }
  FileFault& times(int calls) {
    count = calls;
    return *this;
  }
  FileFault& everyTime() { return times(-1); }

  FileOperation operation = FileOperation::ReadRegularFile;
  std::string pathPart;
  int skipped = 0;
  int count = 1;
  ErrorKind kind = ErrorKind::Other;
  int osError = 0;
  bool claimDone = false;
  std::function<void()> meanwhile;
};

/// Wraps another FileSystem and fails the calls that tests choose (EIO once,
/// Busy n times, no space, a removal reported done while the name stands),
/// passing every other call on; counts the calls of each operation. For the
/// tests of the code above the file system: its retries, its move-backs, its
/// time-outs. `inner` must outlive it. Safe to call from several threads.
class FaultInjectingFileSystem final : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem& inner) : inner_(inner) {}

  /// Adds a fault; faults added earlier are looked at first.
  void inject(FileFault fault);
  /// Removes every fault: every call passes from now on.
  void clearFaults();
  /// How many calls of `operation` were made, failed ones among them.
  int calls(FileOperation operation) const;
  /// How many calls of `operation` a fault failed (or claimed done).
  int faulted(FileOperation operation) const;
  /// How many calls were made through this wrapper, of every operation.
  int totalCalls() const;

  /// Runs `meanwhile` (on the wrapped file system, as for interruptedBy) just
  /// before the call numbered `number` is made, counting every call of every
  /// operation from 1: the process stopped right before its call `number`
  /// while another acts. Then the call is made as asked.
  void pauseBeforeCall(int number, std::function<void()> meanwhile);
  /// From the call numbered `number` on, no call reaches the wrapped file
  /// system: each fails (ErrorKind::ReadOnly), as if the process had been killed
  /// right before it. What the code does afterwards (its clean-up, its
  /// release) changes nothing any more.
  void endAtCall(int number);

  bool directoryExists(const std::string& path) override;
  Status createDirectory(const std::string& path) override;
  Status createDirectoryWithAccess(const std::string& path, FileAccess access) override;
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

 private:
  struct Armed {
    FileFault fault;
    int matched = 0;
  };
  // Counts the call and returns the fault it meets, or null when it passes.
  // The fault stays valid until clearFaults().
  const FileFault* meet(FileOperation operation, std::string_view path, std::string_view otherPath = {});

  FileSystem& inner_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Armed>> faults_;
  std::array<int, FILE_OPERATION_COUNT> calls_{};
  std::array<int, FILE_OPERATION_COUNT> faulted_{};
  int total_ = 0;
  int pauseAt_ = 0;
  std::function<void()> pause_;
  int endAt_ = 0;
  // Refused, and not as a failure that may pass: the code above gives up at
  // once rather than waiting for a process that is gone.
  FileFault ended_ = FileFault::failing(FileOperation::ReadRegularFile, ErrorKind::ReadOnly);
};

}  // namespace qinghe::platform
