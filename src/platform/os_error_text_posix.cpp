// The OS's words for an error number on POSIX systems.
#include <cstring>

#include "platform/os_error_text.h"

namespace qinghe::platform {

std::string osErrorText(int osError) {
  char buffer[256] = {};
  // The GNU strerror_r returns its text, which may or may not be the buffer.
  return ::strerror_r(osError, buffer, sizeof buffer);
}

}  // namespace qinghe::platform
