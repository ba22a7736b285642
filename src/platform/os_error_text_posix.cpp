// The OS's words and the kind of failure for an error number on POSIX systems.
#include <cerrno>
#include <cstring>

#include "platform/os_error_text.h"

namespace qinghe::platform {

std::string osErrorText(int osError) {
  char buffer[256] = {};
  // The GNU strerror_r returns its text, which may or may not be the buffer.
  return ::strerror_r(osError, buffer, sizeof buffer);
}

ErrorKind osErrorKind(int osError) {
  switch (osError) {
    case ENOENT:
    case ENOTDIR: return ErrorKind::NotFound;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ErrorKind::NoSpace;
    case EROFS: return ErrorKind::ReadOnly;
    case EISDIR: return ErrorKind::NotRegularFile;
    case EBUSY:
    case ETXTBSY: return ErrorKind::Busy;
    case EOPNOTSUPP:
    case ENOSYS: return ErrorKind::NotSupported;
    default: return ErrorKind::Other;
  }
}

}  // namespace qinghe::platform
