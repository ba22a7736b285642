// The OS's words and the kind of failure for an error number on Windows.
#include <windows.h>

#include "platform/os_error_text.h"
#include "platform/windows_text.h"

namespace qinghe::platform {

std::string osErrorText(int osError) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the cast pointer, so the buffer must go back through LocalFree.
  // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 as they stand, since no arguments
  // are passed to fill them.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(osError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A number without a system text still gives a message: "error " and the number in decimal.
  if (length == 0 || text == nullptr) return "error " + std::to_string(osError);
  std::wstring_view words(text, length);
  // The system's text ends in a line break, which a one-line message must not.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) {
    words.remove_suffix(1);
  }
  // The view points into the system's buffer, so the text is copied out before that buffer is
  // freed.
  std::string result = toUtf8(words);
  ::LocalFree(text);
  return result;
}

ErrorKind osErrorKind(int osError) {
  switch (static_cast<DWORD>(osError)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY: return ErrorKind::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return ErrorKind::AlreadyExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return ErrorKind::PermissionDenied;
    case ERROR_LOCK_VIOLATION: return ErrorKind::Busy;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ErrorKind::NoSpace;
    case ERROR_WRITE_PROTECT: return ErrorKind::ReadOnly;
    // StagedFile::publishAsNew goes on from a failed hard link to a move on this kind, so adding
    // or removing a code here changes when it does.
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SAME_DEVICE: return ErrorKind::NotSupported;
    default: return ErrorKind::Other;
  }
}

}  // namespace qinghe::platform
