#pragma once

#include <string>

#include "platform/status.h"

namespace qinghe::platform {

/// The OS's own words for the error number `osError` (strerror on POSIX,
/// FormatMessage on Windows). Implemented once per platform; used by Status.
std::string osErrorText(int osError);

/// The kind of failure the error number `osError` stands for (errno on POSIX,
/// GetLastError() on Windows): the one mapping of each platform. Implemented
/// once per platform, beside osErrorText.
ErrorKind osErrorKind(int osError);

}  // namespace qinghe::platform
