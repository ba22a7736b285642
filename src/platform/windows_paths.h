#pragma once

// How the program's UTF-8 paths go to the wide ("W") file calls of Windows,
// for the Win32 implementation files only.
#include <string>

namespace qinghe::platform {

/// `path` as the wide file calls take it. A path whose full form (relative
/// paths taken in the folder enterWorkingFolder entered) reaches
/// LONG_WINDOWS_PATH goes in the "\\?\" form, absolute with "\" between names,
/// so that deep folders work without the system's long-path setting; a shorter
/// one goes as it is, only converted to UTF-16.
std::wstring widePath(const std::string& path);

}  // namespace qinghe::platform
