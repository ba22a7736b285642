// The working folder, the Documents folder and the environment on Windows, and
// the one place where paths are widened for the file calls. See
// working_folder.h and windows_paths.h.
#include <windows.h>
// shlobj.h and knownfolders.h need the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/os_error_text.h"
#include "platform/windows_paths.h"
#include "platform/windows_text.h"
#include "platform/working_folder.h"

namespace qinghe::platform {

namespace {

Status fromLastError(const std::string& what) {
  const DWORD error = ::GetLastError();
  return Status::failure(osErrorKind(error), static_cast<int>(error), what);
}

// The folder that enterWorkingFolder entered, in full form; empty before. The
// system's working folder is the same folder where it fits in MAX_PATH; a
// deeper folder is known only here, and relative paths are joined to it.
std::wstring& enteredFolder() {
  static std::wstring folder;
  return folder;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Relative to the working folder: neither "\..." or "\\server\..." nor "C:...".
bool isRelative(const std::wstring& path) {
  return !(path.empty() || isSeparator(path[0]) || (path.size() >= 2 && path[1] == L':'));
}

// The full form of `path`: absolute, "\" between names, "." and ".." resolved.
bool fullPathOf(const std::wstring& path, std::wstring* full) {
  const std::wstring& entered = enteredFolder();
  const std::wstring joined = !entered.empty() && isRelative(path) ? entered + L"\\" + path : path;
  const DWORD needed = ::GetFullPathNameW(joined.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  full->assign(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(joined.c_str(), needed, full->data(), nullptr);
  if (length == 0 || length >= needed) return false;
  full->resize(length);
  return true;
}

std::wstring extendedForm(const std::wstring& full) { return toWide(extendedLengthPathOnWindows(toUtf8(full))); }

}  // namespace

std::wstring widePath(const std::string& path) {
  std::wstring wide = toWide(path);
  std::wstring full;
  if (!fullPathOf(wide, &full) || full.size() < LONG_WINDOWS_PATH) return wide;
  return extendedForm(full);
}

Status enterWorkingFolder(const std::string& path) {
  std::wstring full;
  if (!fullPathOf(toWide(path), &full)) return fromLastError(path);
  const DWORD attributes = ::GetFileAttributesW(extendedForm(full).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fromLastError(path);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Status::failure(ErrorKind::NotFound, ERROR_DIRECTORY, path);
  // The system's working folder holds at most MAX_PATH less a closing "\" and NUL.
  if (full.size() < MAX_PATH - 1 && ::SetCurrentDirectoryW(full.c_str()) == 0) return fromLastError(path);
  enteredFolder() = full;
  return {};
}

Status absolutePath(const std::string& path, std::string* absolute) {
  std::wstring full;
  if (!fullPathOf(toWide(path), &full)) return fromLastError(path);
  *absolute = toUtf8(full);
  return {};
}

Status documentsFolder(std::string* path) {
  wchar_t* found = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &found);
  if (SUCCEEDED(result)) *path = toUtf8(found);
  ::CoTaskMemFree(found);
  if (FAILED(result)) return Status::failure(ErrorKind::NotFound, static_cast<int>(result), "Documents");
  return {};
}

std::optional<std::string> environmentVariable(const char* name) {
  const std::wstring wideName = toWide(name);
  ::SetLastError(ERROR_SUCCESS);
  const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  value.resize(length < needed ? length : 0);
  return toUtf8(value);
}

}  // namespace qinghe::platform
