/*
 * Builds failed Status values and words them for logs: failure() fills one in, and toString()
 * prefers the system's text for the error number, falling back to describeKind() when that number
 * is 0.
 */
#include "platform/status.h"

#include "platform/os_error_text.h"

namespace qinghe::platform {

namespace {
const char* describeKind(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::None: return "OK";
    case ErrorKind::NotFound: return "not found";
    case ErrorKind::AlreadyExists: return "already exists";
    case ErrorKind::PermissionDenied: return "permission denied";
    case ErrorKind::NoSpace: return "no space left";
    case ErrorKind::ReadOnly: return "read-only file system";
    case ErrorKind::NotRegularFile: return "not a regular file";
    case ErrorKind::NotSupported: return "not supported";
    case ErrorKind::TooLarge: return "file too large";
    case ErrorKind::Busy: return "in use by another process";
    case ErrorKind::Other: break;
  }
  return "error";
}
}  // namespace

Status Status::failure(ErrorKind kind, int osError, std::string what) {
  Status status;
  // ok() looks at kind_ alone, so a failure stored as None would pass for success.
  status.kind_ = kind == ErrorKind::None ? ErrorKind::Other : kind;
  status.osError_ = osError;
  status.what_ = std::move(what);
  return status;
}

std::string Status::toString() const {
  if (ok()) return "OK";
  std::string text = what_;
  if (!text.empty()) text += ": ";
  // With NotFound, 0 and "a.txt" this gives "a.txt: not found"; an empty what_ leaves out the
  // colon too.
  return text + (osError_ == 0 ? describeKind(kind_) : osErrorText(osError_));
}

}  // namespace qinghe::platform
