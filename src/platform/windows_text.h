#pragma once

// Conversions between the program's UTF-8 and the UTF-16 of the Windows wide
// APIs, for the Win32 implementation files only.
#include <string>
#include <string_view>

namespace qinghe::platform {

/// `text` as UTF-16; invalid UTF-8 becomes U+FFFD.
std::wstring toWide(std::string_view text);

/// `text` as UTF-8.
std::string toUtf8(std::wstring_view text);

}  // namespace qinghe::platform
