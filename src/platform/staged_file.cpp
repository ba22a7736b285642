// Writing new files under a temporary name, the same on every platform, on
// FileSystem::writeNewFile and syncFolder. See file_system.h.
#include <atomic>
#include <utility>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/temporary_files.h"

namespace qinghe::platform {

namespace {

// Temporary names are tried this many times before giving up; a taken one
// means another file of this very process (or a recycled pid's leftover).
constexpr int MAX_TEMPORARY_NAME_TRIES = 100;

// Distinguishes the temporary files of one process.
std::atomic<unsigned long> temporaryCounter{0};

}  // namespace

Status StagedFile::stage(FileSystem& fs, const std::string& folder, std::string_view stem, std::string_view content,
                         FileAccess access, Durability durability, StagedFile* staged) {
  staged->discard();
  staged->fs_ = &fs;
  const std::string host = hostName();
  const long pid = currentProcessId();
  std::string path;
  Status status;
  for (int attempt = 0; attempt < MAX_TEMPORARY_NAME_TRIES; ++attempt) {
    const std::string name = temporaryFileName(stem, host, pid, temporaryCounter++);
    path = folder + "/" + name;
    // Marked before it exists, so that no clean-up pass of another thread
    // ever sees it unmarked; the mark goes with the file (StagedFile::forget).
    markStagedInThisProcess(name, true);
    status = fs.writeNewFile(path, content, access, durability);
    if (status.ok()) break;
    markStagedInThisProcess(name, false);
    if (status.kind() != ErrorKind::AlreadyExists) break;
  }
  if (!status.ok()) return status;
  return staged->adopt(status, folder, std::move(path), content, access, durability);
}

Status createFileInPlace(FileSystem& fs, const std::string& path, std::string_view content, FileAccess access,
                         Durability durability) {
  const Status status = fs.writeNewFile(path, content, access, durability);
  if (status.ok() && durability == Durability::Flushed) fs.syncFolder(folderOf(path));
  return status;
}

}  // namespace qinghe::platform
