#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace qinghe::platform {

// The folder a program works in, and what the system says about folders and
// settings outside the program: the user's Documents folder and the
// environment. Paths are UTF-8, as in file_system.h.

/// Makes the existing folder `path` the working folder of this process, so
/// that every relative path from now on is taken in it. On Windows the folder
/// may be deeper than the system's own working folder can be (MAX_PATH): the
/// program's file calls then take relative paths in it all the same (see
/// file_system.h). NotFound when there is no folder of that name.
Status enterWorkingFolder(const std::string& path);

/// `path` as an absolute path, relative ones taken in the working folder; on
/// Windows also with "\" between names and "." and ".." resolved. For messages
/// that name a folder whatever folder the reader is in.
Status absolutePath(const std::string& path, std::string* absolute);

/// The user's own Documents folder: the known folder Documents on Windows
/// (wherever the user or the school moved it), the folder Documents in the
/// home folder of the user database elsewhere.
Status documentsFolder(std::string* path);

/// The value of the environment variable `name`, in UTF-8, or nothing when it
/// is not set (set but empty gives "").
std::optional<std::string> environmentVariable(const char* name);

/// The paths of this length (in UTF-16 units) and longer go to the Win32 file
/// calls in the "\\?\" form: MAX_PATH less the 12 that a new folder must leave
/// for a file name in it, the lowest of the classic limits.
inline constexpr std::size_t LONG_WINDOWS_PATH = 260 - 12;

/// The "\\?\" form of the absolute Windows path `fullPath` (a drive's
/// "C:\..." or a share's "\\server\share\...", as absolutePath gives it), in
/// which the wide file calls take up to 32,767 characters without the system's
/// long-path setting: "\\?\C:\..." and "\\?\UNC\server\share\...". A path
/// already in a "\\?\" or "\\.\" form, or in neither of the two, is returned as it
/// is. Pure, so that tests check it on every platform.
std::string extendedLengthPathOnWindows(std::string_view fullPath);

}  // namespace qinghe::platform
