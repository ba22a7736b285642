// The parts of working_folder.h that are the same on every platform.
#include "platform/working_folder.h"

namespace qinghe::platform {

std::string extendedLengthPathOnWindows(std::string_view fullPath) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (fullPath.starts_with("\\\\?\\") || fullPath.starts_with("\\\\.\\")) return std::string(fullPath);
  if (fullPath.size() >= 3 && letter(fullPath[0]) && fullPath[1] == ':' && fullPath[2] == '\\') {
    return "\\\\?\\" + std::string(fullPath);
  }
  // A share, "\\server\share\...": the form drops one of the two backslashes.
  if (fullPath.size() > 2 && fullPath.starts_with("\\\\")) return "\\\\?\\UNC" + std::string(fullPath.substr(1));
  return std::string(fullPath);
}

}  // namespace qinghe::platform
