// The OS's words for an error number on Windows.
#include <windows.h>

#include "platform/os_error_text.h"
#include "platform/windows_text.h"

namespace qinghe::platform {

std::string osErrorText(int osError) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(osError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "error " + std::to_string(osError);
  std::wstring_view words(text, length);
  // The system's text ends in a line break, which a one-line message must not.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) {
    words.remove_suffix(1);
  }
  std::string result = toUtf8(words);
  ::LocalFree(text);
  return result;
}

}  // namespace qinghe::platform
