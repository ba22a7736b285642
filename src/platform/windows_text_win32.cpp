// UTF-8 and UTF-16 on Windows. See windows_text.h.
#include <windows.h>

#include "platform/windows_text.h"

namespace qinghe::platform {

std::wstring toWide(std::string_view text) {
  // A length of 0 is an error to the conversion call, so empty text returns early.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Without a buffer the call only counts: the three bytes of "中" need one unit. As the size is
  // explicit, no terminating null is counted.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
  return wide;
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // For CP_UTF8 the last two arguments must be null, or the call fails.
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

}  // namespace qinghe::platform
