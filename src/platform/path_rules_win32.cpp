// How paths and names are written on Windows. See file_system.h.
#include "platform/file_system.h"

namespace qinghe::platform {

extern const std::string_view TEXT_LINE_BREAK = "\r\n";
extern const std::string_view PATH_SEPARATORS = "/\\";
extern const bool PATHS_HAVE_DRIVES = true;

bool canBeFolderName(std::string_view name) { return canBeFolderNameOnWindows(name); }

}  // namespace qinghe::platform
