#pragma once

#include <string>

namespace qinghe::platform {

/// The OS's own words for the error number `osError` (strerror on POSIX,
/// FormatMessage on Windows). Implemented once per platform; used by Status.
std::string osErrorText(int osError);

}  // namespace qinghe::platform
