// Opening pages on Windows. See desktop.h.
#include <windows.h>
// shellapi.h and objbase.h need the types of windows.h first.
#include <objbase.h>
#include <shellapi.h>

#include <vector>

#include "platform/desktop.h"
#include "platform/windows_text.h"

namespace qinghe::platform {

Status openInBrowser(const std::string& path) {
  const std::wstring wide = toWide(path);
  std::vector<wchar_t> full(wide.c_str(), wide.c_str() + wide.size() + 1);
  if (path.rfind("http://", 0) != 0 && path.rfind("https://", 0) != 0) {
    full.assign(MAX_PATH, L'\0');
    DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
      full.resize(length + 1);
      length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0) return Status::failure(ErrorKind::Other, static_cast<int>(::GetLastError()), path);
  }
  // Some shell handlers need COM on the calling thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", full.data(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) ::CoUninitialize();
  // Values up to 32 are errors (SE_ERR_*, or ERROR_FILE_NOT_FOUND and the like).
  if (result <= 32) return Status::failure(ErrorKind::Other, static_cast<int>(result), path);
  return Status();
}

bool startedFromDesktop() {
  // A program started from a command prompt shares its console with it; one
  // started from Explorer is alone in the console made for it.
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace qinghe::platform
