// The file system on Windows. See file_system.h. Paths arrive as UTF-8 and go
// to the wide ("W") APIs as UTF-16 through widePath (windows_paths.h), which
// gives deep paths the "\\?\" form; "/" is a separator in the others as well.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/os_error_text.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/windows_paths.h"
#include "platform/windows_text.h"

namespace qinghe::platform {

namespace {

Status fromLastError(const std::string& what) {
  const DWORD error = ::GetLastError();
  return Status::failure(osErrorKind(error), static_cast<int>(error), what);
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // Closes now; false (with GetLastError) when closing failed.
  bool close() {
    const bool closed = ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

Status writeAll(HANDLE file, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (::WriteFile(file, bytes.data(), chunk, &written, nullptr) == 0) return fromLastError(what);
    if (written == 0) return Status::failure(ErrorKind::NoSpace, ERROR_DISK_FULL, what);
    bytes.remove_prefix(written);
  }
  return {};
}

// The OS calls of Windows behind FileSystem; see file_system.h for what each
// call means.
class WindowsFileSystem final : public FileSystem {
 public:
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
  void copyAccess(const std::string& /*model*/, const std::string& /*path*/) override {}
  ChangeAccess othersMayChange(const std::string& path) override;
  std::unique_ptr<FolderWatch> watchFolder(const std::string& folder) override;
};

}  // namespace

// A new name on Windows is durable once the call that made it returns (moves
// are written through).
void WindowsFileSystem::syncFolder(const std::string& /*folder*/) {}

bool WindowsFileSystem::directoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Status WindowsFileSystem::createDirectory(const std::string& path) {
  if (::CreateDirectoryW(widePath(path).c_str(), nullptr) == 0) return fromLastError(path);
  return {};
}

Status WindowsFileSystem::getFilesInDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(widePath(path + "/*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // An empty listing has no entry at all, not even "." (the root of a drive).
    if (::GetLastError() == ERROR_FILE_NOT_FOUND && directoryExists(path)) return {};
    return fromLastError(path);
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names->push_back(toUtf8(name));
  } while (::FindNextFileW(search, &found) != 0);
  ::FindClose(search);
  return {};
}

Status WindowsFileSystem::readRegularFile(const std::string& path, std::size_t limit, std::string* content) {
  content->clear();
  const std::wstring wide = widePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fromLastError(path);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Status::failure(ErrorKind::NotRegularFile, 0, path);
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fromLastError(path);
  // Devices (CON, NUL, COM1, ...) and pipes are no papers.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Status::failure(ErrorKind::NotRegularFile, 0, path);
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) == 0) return fromLastError(path);
  if (static_cast<std::uint64_t>(size.QuadPart) > limit) return Status::failure(ErrorKind::TooLarge, 0, path);
  // One byte more than the size, so that the first read already meets the
  // end. A file that grew meanwhile is read on to its end, or to one byte past
  // `limit`.
  const std::size_t most = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  content->resize(size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) + 1 : std::min<std::size_t>(4096, most));
  std::size_t filled = 0;
  for (;;) {
    if (filled == content->size()) {
      if (filled >= most) break;
      content->resize(content->size() > most / 2 ? most : content->size() * 2);
    }
    const std::size_t room = content->size() - filled;
    DWORD got = 0;
    if (::ReadFile(file.get(), content->data() + filled, room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room),
                   &got, nullptr) == 0) {
      content->resize(filled);
      return fromLastError(path);
    }
    if (got == 0) break;
    filled += got;
  }
  if (filled > limit) {
    content->clear();
    return Status::failure(ErrorKind::TooLarge, 0, path);
  }
  content->resize(filled);
  return {};
}

Status WindowsFileSystem::modificationTime(const std::string& path, std::int64_t* seconds) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data) == 0) return fromLastError(path);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
  ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
  // FILETIME counts 100 ns from 1601; the epoch is 11,644,473,600 s later.
  *seconds = static_cast<std::int64_t>(ticks.QuadPart / 10000000ULL) - 11644473600LL;
  return {};
}

Status WindowsFileSystem::removeFile(const std::string& path) {
  if (::DeleteFileW(widePath(path).c_str()) == 0) return fromLastError(path);
  return {};
}

Status WindowsFileSystem::linkAsNew(const std::string& from, const std::string& to, bool* fromStays) {
  const std::wstring target = widePath(to);
  const std::wstring source = widePath(from);
  // A hard link never replaces an existing name. Volumes without hard links
  // (FAT sticks, shares) answer "not supported", "invalid function" or, on
  // some shares, "access denied"; they get the same meaning from a move that
  // is not allowed to replace, written through to the disk. A real lack of
  // rights fails the move as well.
  if (::CreateHardLinkW(target.c_str(), source.c_str(), nullptr) != 0) {
    *fromStays = true;
    return {};
  }
  const DWORD error = ::GetLastError();
  if (osErrorKind(error) != ErrorKind::NotSupported && error != ERROR_ACCESS_DENIED) {
    return Status::failure(osErrorKind(error), static_cast<int>(error), to);
  }
  if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) == 0) return fromLastError(to);
  *fromStays = false;
  return {};
}

Status WindowsFileSystem::moveReplacing(const std::string& from, const std::string& to) {
  if (::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
      0) {
    return fromLastError(to);
  }
  return {};
}

Status WindowsFileSystem::removeDirectory(const std::string& path) {
  if (::RemoveDirectoryW(widePath(path).c_str()) == 0) return fromLastError(path);
  return {};
}

Status WindowsFileSystem::inspectEntry(const std::string& path, EntryInfo* info) {
  *info = EntryInfo{};
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data) == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Status::failure(osErrorKind(error), static_cast<int>(error), path);
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info->type = EntryType::Link;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info->type = EntryType::Folder;
  } else {
    info->type = EntryType::File;
  }
  ULARGE_INTEGER size{};
  size.LowPart = data.nFileSizeLow;
  size.HighPart = data.nFileSizeHigh;
  info->size = size.QuadPart;
  ULARGE_INTEGER ticks{};
  ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
  ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
  // FILETIME counts 100 ns from 1601.
  info->modifiedNanoseconds = static_cast<std::int64_t>(ticks.QuadPart - 116444736000000000ULL) * 100;
  return {};
}

Status WindowsFileSystem::renameEntry(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a move never replaces anything.
  if (::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), 0) == 0) return fromLastError(to);
  return {};
}

Status WindowsFileSystem::writeNewFile(const std::string& path, std::string_view content,
                                       FileAccess /*the folder's rights*/, Durability durability) {
  const std::wstring wide = widePath(path);
  Handle file(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fromLastError(path);
  Status status = writeAll(file.get(), content, path);
  if (status.ok() && durability == Durability::Flushed && ::FlushFileBuffers(file.get()) == 0)
    status = fromLastError(path);
  if (!file.close() && status.ok()) status = fromLastError(path);
  if (!status.ok()) ::DeleteFileW(wide.c_str());
  return status;
}

Status WindowsFileSystem::overwriteFileInPlace(const std::string& path, std::string_view content,
                                               Durability durability) {
  // Shared as the program's own reads share a file, so that a reader's
  // handle does not refuse the write.
  Handle file(::CreateFileW(widePath(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fromLastError(path);
  Status status = writeAll(file.get(), content, path);
  if (status.ok() && durability == Durability::Flushed && ::FlushFileBuffers(file.get()) == 0)
    status = fromLastError(path);
  if (!file.close() && status.ok()) status = fromLastError(path);
  return status;
}

Status WindowsFileSystem::readSmallFile(const std::string& path, std::size_t limit, std::string* content) {
  content->clear();
  EntryInfo info;
  Status status = inspectEntry(path, &info);
  if (!status.ok()) return status;
  if (info.type == EntryType::Missing) return Status::failure(ErrorKind::NotFound, ERROR_FILE_NOT_FOUND, path);
  // A link is refused, never followed to what it names.
  if (info.type != EntryType::File) return Status::failure(ErrorKind::NotRegularFile, 0, path);
  if (info.size > limit) return Status::failure(ErrorKind::TooLarge, 0, path);
  return readRegularFile(path, limit, content);
}

namespace {

// Change notifications of the folder.
class ChangeNotificationWatch final : public FolderWatch {
 public:
  explicit ChangeNotificationWatch(HANDLE change) : change_(change) {}
  ~ChangeNotificationWatch() override { ::FindCloseChangeNotification(change_); }

  void wait(int milliseconds) override {
    if (::WaitForSingleObject(change_, static_cast<DWORD>(milliseconds < 1 ? 1 : milliseconds)) == WAIT_OBJECT_0) {
      ::FindNextChangeNotification(change_);
    }
  }

 private:
  HANDLE change_;
};

}  // namespace

std::unique_ptr<FolderWatch> WindowsFileSystem::watchFolder(const std::string& folder) {
  const HANDLE change = ::FindFirstChangeNotificationW(widePath(folder).c_str(), FALSE,
                                                       FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
  // Without notifications (the folder could not be watched), waiting is sleeping.
  if (change == INVALID_HANDLE_VALUE) return sleepingWatch();
  return std::make_unique<ChangeNotificationWatch>(change);
}

ChangeAccess WindowsFileSystem::othersMayChange(const std::string& path) { return {OthersMayChange::Nobody, {}, path}; }

FileSystem& osFileSystem() {
  static WindowsFileSystem fileSystem;
  return fileSystem;
}

}  // namespace qinghe::platform
