// The parts of the file system that are the same on every platform, built on
// the per-platform calls. See file_system.h.
#include "platform/file_system.h"

#include <utility>

namespace qinghe::platform {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

StagedFile::~StagedFile() { discard(); }

StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_(std::move(other.folder_)), temporaryPath_(std::exchange(other.temporaryPath_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::move(other.folder_);
    temporaryPath_ = std::exchange(other.temporaryPath_, {});
  }
  return *this;
}

void StagedFile::discard() {
  if (!temporaryPath_.empty()) (void)removeFile(temporaryPath_);
  temporaryPath_.clear();
}

Status writeFileDurably(const std::string& path, std::string_view content, WriteMode mode, FileAccess access) {
  StagedFile staged;
  Status status = StagedFile::stage(folderOf(path), baseNameOf(path), content, access, &staged);
  if (!status.ok()) return status;
  return mode == WriteMode::CreateNew ? staged.publishAsNew(path) : staged.publishReplacing(path);
}

}  // namespace qinghe::platform
