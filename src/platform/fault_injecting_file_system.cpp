// The file system that fails chosen calls. See fault_injecting_file_system.h.
#include "platform/fault_injecting_file_system.h"

#include <utility>

namespace qinghe::platform {

namespace {

// A claimed fault becomes a success whatever its kind and osError say. The path put into a failure
// is the caller's choice, which matters for calls that have two paths.
Status failureOf(const FileFault& fault, const std::string& path) {
  return fault.claimDone ? Status{} : Status::failure(fault.kind, fault.osError, path);
}

}  // namespace

void FaultInjectingFileSystem::inject(FileFault fault) {
  const std::lock_guard lock(mutex_);
  // Each fault has its own heap allocation, so that growth of the vector does not move a fault
  // whose address meet() has handed out. Its match count starts at 0 here: calls made before the
  // injection do not use up its skip.
  faults_.push_back(std::make_unique<Armed>(Armed{std::move(fault), 0}));
}

void FaultInjectingFileSystem::clearFaults() {
  const std::lock_guard lock(mutex_);
  // Frees the faults, so no other thread may still be reading one that meet() returned to it. The
  // call counts, a pending pause and the number set by endAtCall() stay.
  faults_.clear();
}

int FaultInjectingFileSystem::calls(FileOperation operation) const {
  const std::lock_guard lock(mutex_);
  return calls_[static_cast<std::size_t>(operation)];
}

int FaultInjectingFileSystem::faulted(FileOperation operation) const {
  const std::lock_guard lock(mutex_);
  return faulted_[static_cast<std::size_t>(operation)];
}

int FaultInjectingFileSystem::totalCalls() const {
  const std::lock_guard lock(mutex_);
  return total_;
}

void FaultInjectingFileSystem::pauseBeforeCall(int number, std::function<void()> meanwhile) {
  const std::lock_guard lock(mutex_);
  // Compared for equality with the running total, so a number already passed never fires, nor does
  // 0, since the first call is 1. A second request replaces one still pending.
  pauseAt_ = number;
  pause_ = std::move(meanwhile);
}

void FaultInjectingFileSystem::endAtCall(int number) {
  const std::lock_guard lock(mutex_);
  endAt_ = number;
}

// Counts the call, picks the first matching fault that is due and collects what has to run
// beforehand, all under the lock. Null tells the caller to go on to the wrapped file system.
const FileFault* FaultInjectingFileSystem::meet(FileOperation operation, std::string_view path,
                                                std::string_view otherPath) {
  const FileFault* met = nullptr;
  std::function<void()> meanwhile;
  {
    const std::lock_guard lock(mutex_);
    const auto index = static_cast<std::size_t>(operation);
    ++calls_[index];
    const int number = ++total_;
    // With endAtCall(3), calls 1 and 2 go on and call 3 and later ones stop here. They are in the
    // call counts, but not in faulted_, and they use up no fault's skip and run no pause.
    if (endAt_ > 0 && number >= endAt_) return &ended_;
    // Taking the action out of pause_ lets it run once and after the lock is released.
    if (number == pauseAt_) meanwhile = std::exchange(pause_, {});
    for (const std::unique_ptr<Armed>& armed : faults_) {
      const FileFault& fault = armed->fault;
      if (fault.operation != operation) continue;
      if (!fault.pathPart.empty() && path.find(fault.pathPart) == std::string_view::npos &&
          otherPath.find(fault.pathPart) == std::string_view::npos) {
        continue;
      }
      // Every matching fault counts the call, so that each one's skip counts
      // the calls it matches, whichever fault fails them.
      const int matched = armed->matched++;
      // `matched` is the count before this call. With after(1).times(3), the value 0 passes, 1 to
      // 3 fail and 4 passes again. Of two equal faults with a count of 1, the second never fires:
      // the call that the first one fails uses up both.
      if (met == nullptr && matched >= fault.skipped && (fault.count < 0 || matched < fault.skipped + fault.count)) {
        met = &fault;
      }
    }
    // Counted before `met` is cleared below, so a call that is only interrupted counts here as
    // well.
    if (met != nullptr) ++faulted_[index];
    if (met != nullptr && met->meanwhile) {
      // A pause before this very call runs first; the fault's action after it.
      const std::function<void()> paused = std::move(meanwhile);
      // The action is copied, not moved: the fault stays armed and may be met again, and
      // clearFaults() may destroy it while the copy runs.
      meanwhile = [paused, action = met->meanwhile] {
        if (paused) paused();
        action();
      };
      met = nullptr;
    }
  }
  // Outside the lock: what happens meanwhile may take its time, and the call
  // itself is then made as asked.
  if (meanwhile) meanwhile();
  return met;
}

bool FaultInjectingFileSystem::directoryExists(const std::string& path) {
  // There is no status to carry the outcome, so a claimed fault answers true and a failing one
  // false.
  if (const FileFault* fault = meet(FileOperation::DirectoryExists, path)) return fault->claimDone;
  return inner_.directoryExists(path);
}

Status FaultInjectingFileSystem::createDirectory(const std::string& path) {
  if (const FileFault* fault = meet(FileOperation::CreateDirectory, path)) return failureOf(*fault, path);
  return inner_.createDirectory(path);
}

Status FaultInjectingFileSystem::createDirectoryWithAccess(const std::string& path, FileAccess access) {
  // Shares its operation with createDirectory(), so a fault's skip and count run over both kinds
  // of call together.
  if (const FileFault* fault = meet(FileOperation::CreateDirectory, path)) return failureOf(*fault, path);
  return inner_.createDirectoryWithAccess(path, access);
}

Status FaultInjectingFileSystem::getFilesInDirectory(const std::string& path, std::vector<std::string>* names) {
  if (const FileFault* fault = meet(FileOperation::GetFilesInDirectory, path)) {
    // Claimed done, this reads as an empty folder, not as names left from an earlier call.
    names->clear();
    return failureOf(*fault, path);
  }
  return inner_.getFilesInDirectory(path, names);
}

Status FaultInjectingFileSystem::readRegularFile(const std::string& path, std::size_t limit, std::string* content) {
  if (const FileFault* fault = meet(FileOperation::ReadRegularFile, path)) {
    // Claimed done, the file reads as empty.
    content->clear();
    return failureOf(*fault, path);
  }
  return inner_.readRegularFile(path, limit, content);
}

Status FaultInjectingFileSystem::readSmallFile(const std::string& path, std::size_t limit, std::string* content) {
  if (const FileFault* fault = meet(FileOperation::ReadSmallFile, path)) {
    content->clear();
    return failureOf(*fault, path);
  }
  return inner_.readSmallFile(path, limit, content);
}

Status FaultInjectingFileSystem::modificationTime(const std::string& path, std::int64_t* seconds) {
  // *seconds is left untouched, also when the call is claimed done.
  if (const FileFault* fault = meet(FileOperation::ModificationTime, path)) return failureOf(*fault, path);
  return inner_.modificationTime(path, seconds);
}

Status FaultInjectingFileSystem::removeFile(const std::string& path) {
  if (const FileFault* fault = meet(FileOperation::RemoveFile, path)) return failureOf(*fault, path);
  return inner_.removeFile(path);
}

Status FaultInjectingFileSystem::removeDirectory(const std::string& path) {
  if (const FileFault* fault = meet(FileOperation::RemoveDirectory, path)) return failureOf(*fault, path);
  return inner_.removeDirectory(path);
}

Status FaultInjectingFileSystem::inspectEntry(const std::string& path, EntryInfo* info) {
  // The reset entry has the type Missing, so a claimed inspection says that nothing has the name.
  if (const FileFault* fault = meet(FileOperation::InspectEntry, path)) {
    *info = EntryInfo{};
    return failureOf(*fault, path);
  }
  return inner_.inspectEntry(path, info);
}

Status FaultInjectingFileSystem::renameEntry(const std::string& from, const std::string& to) {
  // A fault's pathPart may be in either name; the failure carries the new one.
  if (const FileFault* fault = meet(FileOperation::RenameEntry, from, to)) return failureOf(*fault, to);
  return inner_.renameEntry(from, to);
}

Status FaultInjectingFileSystem::writeNewFile(const std::string& path, std::string_view content, FileAccess access,
                                              Durability durability) {
  if (const FileFault* fault = meet(FileOperation::WriteNewFile, path)) return failureOf(*fault, path);
  return inner_.writeNewFile(path, content, access, durability);
}

Status FaultInjectingFileSystem::overwriteFileInPlace(const std::string& path, std::string_view content,
                                                      Durability durability) {
  if (const FileFault* fault = meet(FileOperation::OverwriteFileInPlace, path)) return failureOf(*fault, path);
  return inner_.overwriteFileInPlace(path, content, durability);
}

void FaultInjectingFileSystem::syncFolder(const std::string& folder) {
  if (meet(FileOperation::SyncFolder, folder) != nullptr) return;
  inner_.syncFolder(folder);
}

Status FaultInjectingFileSystem::linkAsNew(const std::string& from, const std::string& to, bool* fromStays) {
  // After a claimed link, StagedFile::publishAsNew() sees that the file stays and removes it,
  // which arrives here as a further RemoveFile call.
  if (const FileFault* fault = meet(FileOperation::LinkAsNew, from, to)) {
    // Claimed done, the staged file stays where it is, as after a link.
    *fromStays = true;
    return failureOf(*fault, to);
  }
  return inner_.linkAsNew(from, to, fromStays);
}

Status FaultInjectingFileSystem::moveReplacing(const std::string& from, const std::string& to) {
  // Claimed done, nothing has moved: `from` still stands and `to` keeps its old content.
  if (const FileFault* fault = meet(FileOperation::MoveReplacing, from, to)) return failureOf(*fault, to);
  return inner_.moveReplacing(from, to);
}

void FaultInjectingFileSystem::copyAccess(const std::string& model, const std::string& path) {
  if (meet(FileOperation::CopyAccess, model, path) != nullptr) return;
  inner_.copyAccess(model, path);
}

ChangeAccess FaultInjectingFileSystem::othersMayChange(const std::string& path) {
  // Failing and claimed faults give the same answer, with no entry to blame and the path itself as
  // the file judged.
  if (meet(FileOperation::OthersMayChange, path) != nullptr) return {OthersMayChange::Nobody, {}, path};
  return inner_.othersMayChange(path);
}

std::unique_ptr<FolderWatch> FaultInjectingFileSystem::watchFolder(const std::string& folder) {
  // The fault decides only which watch is made. The waits on it do not pass through meet() and are
  // not counted.
  if (meet(FileOperation::WatchFolder, folder) != nullptr) return sleepingWatch();
  return inner_.watchFolder(folder);
}

}  // namespace qinghe::platform
