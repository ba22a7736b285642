// The parts of the file system that are the same on every platform, built on
// the per-platform calls. See file_system.h.
#include "platform/file_system.h"
#include "platform/temporary_files.h"

#include <utility>

#include "platform/clock.h"
#include "platform/transient_retry.h"

namespace qinghe::platform {

bool canBeFolderNameOnPosix(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool canBeFolderNameOnWindows(std::string_view name) {
  if (!canBeFolderNameOnPosix(name) || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  // A device name stays a device with any extension: "con.txt" is the console.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return false;
  const bool numbered =
      stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
  return !numbered;
}

namespace {

// Windows takes "\" between names as well, and a path given by a user there
// (qinghe-accounts --file C:\data\accounts.conf) usually has it.
std::size_t lastSeparator(const std::string& path) { return path.find_last_of(PATH_SEPARATORS); }

bool isSeparator(char c) { return PATH_SEPARATORS.find(c) != std::string_view::npos; }

}  // namespace

std::string folderOf(const std::string& path) {
  const std::size_t slash = lastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  // "C:\x" is in the root of C:, and "C:" alone would be C:'s working folder.
  if (PATHS_HAVE_DRIVES && slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = lastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isAbsolutePath(std::string_view path) {
  if (PATHS_HAVE_DRIVES && path.size() >= 2 && path[1] == ':') return true;
  return !path.empty() && isSeparator(path.front());
}

bool endsInSeparator(std::string_view path) {
  if (PATHS_HAVE_DRIVES && path.ends_with(':')) return true;
  return !path.empty() && isSeparator(path.back());
}

bool isClientsCopyOfARemovedFile(std::string_view name) { return name.starts_with(".fuse_hidden"); }

namespace {

class SleepingWatch final : public FolderWatch {
 public:
  void wait(int milliseconds) override { sleepMilliseconds(milliseconds < 1 ? 1 : milliseconds); }
};

}  // namespace

std::unique_ptr<FolderWatch> sleepingWatch() { return std::make_unique<SleepingWatch>(); }

StagedFile::~StagedFile() { discard(); }

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fs_(other.fs_),
      folder_(std::move(other.folder_)),
      temporaryPath_(std::exchange(other.temporaryPath_, {})),
      content_(std::move(other.content_)),
      access_(other.access_),
      durability_(other.durability_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    fs_ = other.fs_;
    folder_ = std::move(other.folder_);
    temporaryPath_ = std::exchange(other.temporaryPath_, {});
    content_ = std::move(other.content_);
    access_ = other.access_;
    durability_ = other.durability_;
  }
  return *this;
}

void StagedFile::discard() {
  if (temporaryPath_.empty()) return;
  // A network client may refuse for a moment to remove a file that was just
  // closed (busy, a sharing violation); it is tried again as any removal is.
  // What stays is removed at a later start.
  TransientRetry retry(osClock(), REMOVAL_TRIES);
  for (;;) {
    const Status removed = fs_->removeFile(temporaryPath_);
    if (removed.ok() || removed.kind() == ErrorKind::NotFound || removed.kind() == ErrorKind::NoSpace ||
        removed.kind() == ErrorKind::ReadOnly || !retry.again(removed)) {
      break;
    }
  }
  forget();
}

void StagedFile::forget() {
  markStagedInThisProcess(baseNameOf(temporaryPath_), false);
  temporaryPath_.clear();
}

Status StagedFile::adopt(Status written, const std::string& folder, std::string path, std::string_view content,
                         FileAccess access, Durability durability) {
  if (!written.ok()) {
    (void)fs_->removeFile(path);
    markStagedInThisProcess(baseNameOf(path), false);
    return written;
  }
  folder_ = folder;
  temporaryPath_ = std::move(path);
  content_.assign(content);
  access_ = access;
  durability_ = durability;
  return {};
}

Status writeFileDurably(FileSystem& fs, const std::string& path, std::string_view content, WriteMode mode,
                        FileAccess access) {
  StagedFile staged;
  Status status =
      StagedFile::stage(fs, folderOf(path), baseNameOf(path), content, access, Durability::Flushed, &staged);
  if (!status.ok()) return status;
  switch (mode) {
    case WriteMode::CreateNew: return staged.publishAsNew(path);
    case WriteMode::CreateNewUnderLock: return staged.publishAsNewUnderLock(path);
    case WriteMode::Replace: break;
  }
  return staged.publishReplacing(path);
}

Status StagedFile::publishAsNew(const std::string& path) {
  if (temporaryPath_.empty()) return Status::failure(ErrorKind::NotFound, 0, path);
  bool temporaryStays = false;
  const Status status = fs_->linkAsNew(temporaryPath_, path, &temporaryStays);
  if (!status.ok()) return status;
  if (temporaryStays) {
    discard();
  } else {
    forget();
  }
  // The entry to make durable is the new name's, which may be in another
  // folder than the one staged in (a lock folder).
  if (durability_ == Durability::Flushed) fs_->syncFolder(folderOf(path));
  return {};
}

Status StagedFile::publishReplacing(const std::string& path) {
  if (temporaryPath_.empty()) return Status::failure(ErrorKind::NotFound, 0, path);
  const Status status = fs_->moveReplacing(temporaryPath_, path);
  if (!status.ok()) return status;
  forget();
  fs_->syncFolder(folderOf(path));
  return {};
}

void StagedFile::takeAccessOf(const std::string& path) {
  if (!temporaryPath_.empty()) fs_->copyAccess(path, temporaryPath_);
}

Status StagedFile::publishAsNewUnderLock(const std::string& path) {
  Status status = publishAsNew(path);
  if (status.kind() != ErrorKind::NotSupported && status.kind() != ErrorKind::Busy) return status;
  EntryInfo info;
  const Status looked = fs_->inspectEntry(path, &info);
  if (!looked.ok()) return looked;
  if (info.type != EntryType::Missing) return Status::failure(ErrorKind::AlreadyExists, 0, path);
  if (status.kind() == ErrorKind::NotSupported) {
    status = publishReplacing(path);
    if (status.kind() != ErrorKind::Busy) return status;
  }
  // The client refuses to rename the file (it holds it open while it renames,
  // and its server then calls it busy): the content goes straight under the
  // free name, only while the staged file still stands where it was staged
  // (staged in a lock folder that was broken meanwhile, it is gone with it).
  EntryInfo staged;
  if (const Status stands = fs_->inspectEntry(temporaryPath_, &staged);
      !stands.ok() || staged.type != EntryType::File) {
    return Status::failure(ErrorKind::NotFound, 0, temporaryPath_);
  }
  status = createFileInPlace(*fs_, path, content_, access_, durability_);
  if (status.ok()) discard();
  return status;
}

Status createExclusiveFile(FileSystem& fs, const std::string& path, std::string_view content) {
  return createFileInPlace(fs, path, content, FileAccess::Default, Durability::Volatile);
}

Status createFile(FileSystem& fs, const std::string& path, std::string_view stem, std::string_view content) {
  StagedFile staged;
  Status status =
      StagedFile::stage(fs, folderOf(path), stem, content, FileAccess::Default, Durability::Volatile, &staged);
  if (!status.ok()) return status;
  return staged.publishAsNew(path);
}

}  // namespace qinghe::platform
