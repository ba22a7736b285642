// How paths and names are written on POSIX systems. See file_system.h.
#include "platform/file_system.h"

namespace qinghe::platform {

extern const std::string_view TEXT_LINE_BREAK = "\n";
extern const std::string_view PATH_SEPARATORS = "/";
extern const bool PATHS_HAVE_DRIVES = false;

bool canBeFolderName(std::string_view name) { return canBeFolderNameOnPosix(name); }

}  // namespace qinghe::platform
