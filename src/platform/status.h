#pragma once

#include <string>
#include <string_view>

namespace qinghe::platform {

/// What kind of failure an operating-system call met, in terms that mean the
/// same on every platform, so that callers can choose their words for people
/// without knowing errno or GetLastError() values.
enum class ErrorKind {
  None,              ///< no failure
  NotFound,          ///< the file or a folder on the way does not exist
  AlreadyExists,     ///< the name is taken
  PermissionDenied,  ///< no access right
  NoSpace,           ///< the disk, a quota or a file-size limit is full
  ReadOnly,          ///< the file system is mounted read-only
  NotRegularFile,    ///< a folder, pipe or device where a file was wanted
  NotSupported,      ///< the file system cannot do this (hard links, for one)
  TooLarge,          ///< a file longer than the caller accepts
  Busy,              ///< in use by another process (a file held open, a lock held too long)
  Other,             ///< anything else; the OS words tell more
};

/// The outcome of a platform call: success, or the kind of failure together
/// with the OS's own error number and words, so that a caller can say why.
/// Default-constructed it is success. Cheap to return; compare with ok().
class [[nodiscard]] Status {
 public:
  Status() = default;

  /// A failure of `kind`. `osError` is errno (POSIX) or GetLastError()
  /// (Windows), 0 where none applies; `what` names what was attempted, a path
  /// for one, and is kept for toString().
  static Status failure(ErrorKind kind, int osError, std::string what);

  bool ok() const { return kind_ == ErrorKind::None; }
  ErrorKind kind() const { return kind_; }
  int osError() const { return osError_; }

  /// "what: the OS's words for the error", or "OK". For logs and standard
  /// error; people-facing texts are made by the callers from kind().
  std::string toString() const;

 private:
  ErrorKind kind_ = ErrorKind::None;
  int osError_ = 0;
  std::string what_;
};

}  // namespace qinghe::platform
