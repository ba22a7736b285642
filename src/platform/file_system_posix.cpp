// The file system on POSIX systems (Linux). See file_system.h.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/os_error_text.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace qinghe::platform {

namespace {

Status fromErrno(const std::string& what) {
  const int error = errno;
  return Status::failure(osErrorKind(error), error, what);
}

// The failure of a call that creates the name `path`. An sshfs client answers
// EPERM, not EEXIST, where the name is taken on the server; where an entry of
// that name can be seen, that is AlreadyExists, as on every other file system.
Status creationFailure(const std::string& path) {
  const int error = errno;
  struct stat entry {};
  if (error == EPERM && ::lstat(path.c_str(), &entry) == 0)
    return Status::failure(ErrorKind::AlreadyExists, error, path);
  return Status::failure(osErrorKind(error), error, path);
}

Status writeAll(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fromErrno(what);
    if (put == 0) return Status::failure(ErrorKind::NoSpace, ENOSPC, what);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// The OS calls of POSIX systems behind FileSystem; see file_system.h for
// what each call means.
class PosixFileSystem final : public FileSystem {
 public:
  bool directoryExists(const std::string& path) override;
  Status createDirectory(const std::string& path) override;
  Status createDirectoryWithAccess(const std::string& path, FileAccess access) override;
  Status getFilesInDirectory(const std::string& path, std::vector<std::string>* names) override;
  Status readRegularFile(const std::string& path, std::size_t limit, std::string* content) override;
  Status readSmallFile(const std::string& path, std::size_t limit, std::string* content) override;
  Status modificationTime(const std::string& path, std::int64_t* seconds) override;
  Status removeFile(const std::string& path) override;
  Status removeDirectory(const std::string& path) override;
  Status inspectEntry(const std::string& path, EntryInfo* info) override;
  Status renameEntry(const std::string& from, const std::string& to) override;
  Status writeNewFile(const std::string& path, std::string_view content, FileAccess access,
                      Durability durability) override;
  Status overwriteFileInPlace(const std::string& path, std::string_view content, Durability durability) override;
  void syncFolder(const std::string& folder) override;
  Status linkAsNew(const std::string& from, const std::string& to, bool* fromStays) override;
  Status moveReplacing(const std::string& from, const std::string& to) override;
  void copyAccess(const std::string& model, const std::string& path) override;
  ChangeAccess othersMayChange(const std::string& path) override;
  std::unique_ptr<FolderWatch> watchFolder(const std::string& folder) override;
};

}  // namespace

void PosixFileSystem::syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool PosixFileSystem::directoryExists(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  ::closedir(dir);
  return true;
}

Status PosixFileSystem::createDirectory(const std::string& path) {
  return createDirectoryWithAccess(path, FileAccess::Default);
}

Status PosixFileSystem::createDirectoryWithAccess(const std::string& path, FileAccess access) {
  if (::mkdir(path.c_str(), access == FileAccess::OwnerOnly ? 0700 : 0777) != 0) return creationFailure(path);
  return {};
}

Status PosixFileSystem::getFilesInDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return fromErrno(path);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  ::closedir(dir);
  return {};
}

namespace {

// Reads the file open at `fd` whole into *content and closes it. Whatever is
// not a regular file is refused (NotRegularFile), and so is a file longer than
// `limit` bytes (TooLarge), before a byte is read; a file that grows past
// `limit` while it is read is TooLarge too, read no further than `limit` + 1
// bytes; *content is empty then. On a read error part-way, *content holds the
// bytes read before it.
// With `afresh`, the file's type and size are asked of the file server rather
// than taken from what a network client (FUSE, NFS, the kernel's SMB client)
// cached of the name for up to a second: another computer may have put a
// longer file under the name since, and a size cached from the one before cuts
// the read short, silently.
Status readOpenFile(int fd, const std::string& path, std::size_t limit, std::string* content, bool afresh = false) {
  struct stat info {};
  Status status;
  struct statx fresh {};
  const bool askedAfresh =
      afresh && ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_TYPE | STATX_SIZE, &fresh) == 0;
  if (askedAfresh) {
    info.st_mode = fresh.stx_mode;
    info.st_size = static_cast<off_t>(fresh.stx_size);
  }
  if (!askedAfresh && ::fstat(fd, &info) != 0) {
    status = fromErrno(path);
  } else if (!S_ISREG(info.st_mode)) {
    status = Status::failure(ErrorKind::NotRegularFile, 0, path);
  } else if (static_cast<std::uint64_t>(info.st_size) > limit) {
    status = Status::failure(ErrorKind::TooLarge, 0, path);
  }
  if (!status.ok()) {
    ::close(fd);
    return status;
  }
  // Room for one byte more than the size: a read that returns fewer bytes than
  // asked for, and all that the size promised, has met the end, which saves
  // the read that would only find it (a fifth of the calls of a start-up). A
  // file that grew meanwhile is read on to its end, or to one byte past
  // `limit`.
  const auto expected = static_cast<std::size_t>(info.st_size);
  const std::size_t most = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  content->resize(expected + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == content->size()) {
      if (filled >= most) break;
      content->resize(content->size() > most / 2 ? most : content->size() * 2);
    }
    const ssize_t got = ::read(fd, content->data() + filled, content->size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      status = fromErrno(path);
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled == expected && filled < content->size()) break;
  }
  content->resize(filled);
  ::close(fd);
  if (status.ok() && filled > limit) {
    content->clear();
    status = Status::failure(ErrorKind::TooLarge, 0, path);
  }
  return status;
}

}  // namespace

Status PosixFileSystem::readRegularFile(const std::string& path, std::size_t limit, std::string* content) {
  content->clear();
  // O_NONBLOCK keeps a named pipe from stopping the open; whatever is not a
  // regular file is then refused before a byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fromErrno(path);
  return readOpenFile(fd, path, limit, content);
}

Status PosixFileSystem::modificationTime(const std::string& path, std::int64_t* seconds) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fromErrno(path);
  *seconds = static_cast<std::int64_t>(info.st_mtime);
  return {};
}

Status PosixFileSystem::removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fromErrno(path);
  return {};
}

Status PosixFileSystem::removeDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return fromErrno(path);
  return {};
}

Status PosixFileSystem::inspectEntry(const std::string& path, EntryInfo* info) {
  *info = EntryInfo{};
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return fromErrno(path);
  }
  if (S_ISREG(entry.st_mode)) {
    info->type = EntryType::File;
  } else if (S_ISDIR(entry.st_mode)) {
    info->type = EntryType::Folder;
  } else if (S_ISLNK(entry.st_mode)) {
    info->type = EntryType::Link;
  } else {
    info->type = EntryType::Special;
  }
  info->size = static_cast<std::uint64_t>(entry.st_size);
  info->modifiedNanoseconds =
      static_cast<std::int64_t>(entry.st_mtim.tv_sec) * 1000000000 + static_cast<std::int64_t>(entry.st_mtim.tv_nsec);
  return {};
}

Status PosixFileSystem::renameEntry(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fromErrno(to);
  // No refusing rename here: a plain rename never replaces a non-empty folder
  // or puts a folder over a file, and callers choose fresh names.
  if (::rename(from.c_str(), to.c_str()) != 0) return fromErrno(to);
  return {};
}

Status PosixFileSystem::writeNewFile(const std::string& path, std::string_view content, FileAccess access,
                                     Durability durability) {
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return creationFailure(path);
  Status status;
  // The umask may have taken rights away, never added any; OwnerOnly is
  // made sure of whatever the umask.
  if (access == FileAccess::OwnerOnly && ::fchmod(fd, 0600) != 0) status = fromErrno(path);
  if (status.ok()) status = writeAll(fd, content, path);
  if (status.ok() && durability == Durability::Flushed && ::fsync(fd) != 0) status = fromErrno(path);
  if (::close(fd) != 0 && status.ok()) status = fromErrno(path);
  if (!status.ok()) (void)::unlink(path.c_str());
  return status;
}

Status PosixFileSystem::overwriteFileInPlace(const std::string& path, std::string_view content, Durability durability) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fromErrno(path);
  Status status = writeAll(fd, content, path);
  if (status.ok() && durability == Durability::Flushed && ::fsync(fd) != 0) status = fromErrno(path);
  if (::close(fd) != 0 && status.ok()) status = fromErrno(path);
  return status;
}

Status PosixFileSystem::readSmallFile(const std::string& path, std::size_t limit, std::string* content) {
  content->clear();
  // O_NOFOLLOW: a link is refused, never followed to what it names; O_NONBLOCK
  // keeps a pipe from stopping the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ELOOP) return Status::failure(ErrorKind::NotRegularFile, 0, path);
    return fromErrno(path);
  }
  return readOpenFile(fd, path, limit, content, true);
}

namespace {

// Events of the folder from inotify.
class InotifyWatch final : public FolderWatch {
 public:
  explicit InotifyWatch(int fd) : fd_(fd) {}
  ~InotifyWatch() override { ::close(fd_); }

  void wait(int milliseconds) override {
    pollfd events{fd_, POLLIN, 0};
    const int ready = ::poll(&events, 1, milliseconds < 1 ? 1 : milliseconds);
    if (ready <= 0) return;
    // Drain what came, so that the next wait waits for what comes next.
    alignas(inotify_event) char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<FolderWatch> PosixFileSystem::watchFolder(const std::string& folder) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Without events (no watch could be added), waiting is sleeping.
  if (fd < 0) return sleepingWatch();
  if (::inotify_add_watch(fd, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR) < 0) {
    ::close(fd);
    return sleepingWatch();
  }
  return std::make_unique<InotifyWatch>(fd);
}

Status PosixFileSystem::linkAsNew(const std::string& from, const std::string& to, bool* fromStays) {
  // link() never replaces an existing name. File systems without hard links (a
  // FAT-formatted stick, network shares) answer EPERM, EOPNOTSUPP or ENOSYS;
  // they get the same create-new meaning from a rename that refuses to
  // replace. Some network clients have that neither and answer its flag with
  // EINVAL: that is NotSupported, for publishAsNewUnderLock.
  if (::link(from.c_str(), to.c_str()) == 0) {
    *fromStays = true;
    return {};
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return fromErrno(to);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      return Status::failure(ErrorKind::NotSupported, error, to);
    }
    return Status::failure(osErrorKind(error), error, to);
  }
  *fromStays = false;
  return {};
}

Status PosixFileSystem::moveReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fromErrno(to);
  return {};
}

void PosixFileSystem::copyAccess(const std::string& model, const std::string& path) {
  struct stat existing {};
  if (::stat(model.c_str(), &existing) != 0) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat staged {};
  mode_t mode = existing.st_mode & 0777;
  // Owner and group first: a change of owner clears mode bits on some systems.
  if (::fstat(fd, &staged) == 0 && (staged.st_uid != existing.st_uid || staged.st_gid != existing.st_gid) &&
      ::fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
    mode &= ~static_cast<mode_t>(0070);
  }
  // A file system that keeps no modes (FAT, some shares) leaves the file as staged.
  (void)::fchmod(fd, mode);
  ::close(fd);
}

namespace {

// The file system type of the mount whose device is `device`, as
// /proc/self/mountinfo names it ("ext4", "fuse.sshfs"), or empty.
std::string mountTypeOf(dev_t device) {
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(mounts, line)) {
    // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE ..."
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    const std::size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
    if (third == std::string::npos || line.compare(second + 1, third - second - 1, wanted) != 0) continue;
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) return {};
    const std::size_t start = separator + 3;
    return line.substr(start, line.find(' ', start) - start);
  }
  return {};
}

// True when the folder `folder` lies on an SMB share (the kernel's client or
// smbnetfs over FUSE). Such a client shows permission bits that it makes up
// and does not keep; who may change a file there is a matter of the server's
// access control lists, as on Windows.
bool onSmbShare(const std::string& folder, const struct stat& folderStatus) {
  constexpr long SMB_SUPER_MAGIC = 0x517B;
  constexpr long CIFS_SUPER_MAGIC = 0xFF534D42;
  constexpr long SMB2_SUPER_MAGIC = 0xFE534D42;
  constexpr long FUSE_SUPER_MAGIC = 0x65735546;
  struct statfs fileSystem {};
  if (::statfs(folder.c_str(), &fileSystem) != 0) return false;
  const long type = static_cast<long>(fileSystem.f_type);
  if (type == SMB_SUPER_MAGIC || type == CIFS_SUPER_MAGIC || type == SMB2_SUPER_MAGIC) return true;
  return type == FUSE_SUPER_MAGIC && mountTypeOf(folderStatus.st_dev) == "fuse.smbnetfs";
}

}  // namespace

namespace {

// How many links a walk follows before it gives up, as the kernel does (ELOOP).
constexpr int MOST_LINKS_FOLLOWED = 40;

// The names of `path` between its "/"s, empty ones and "." left out.
std::vector<std::string> namesOf(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return names;
}

// One step of a walk: a name looked up in a folder, and what stands there.
struct WalkStep {
  std::string folder;  // as an absolute path without links
  std::string entry;   // the folder's path and the name
  struct stat folderStatus {};
  struct stat entryStatus {};
  bool entryExists = false;
};

// Follows `path` name by name as the kernel resolves it, each link in turn,
// into *steps: every folder a name is looked up in, and what it finds there.
// *file is the path of the file reached (every link followed). False when
// the walk stops before the last name (a folder that is missing or cannot be
// looked into, too many links): the file then cannot be examined.
bool walkPath(const std::string& path, std::vector<WalkStep>* steps, std::string* file) {
  std::string start = "/";
  if (path.empty() || path[0] != '/') {
    char* working = ::getcwd(nullptr, 0);
    if (working == nullptr) return false;
    start = working;
    std::free(working);
  }
  std::vector<std::string> pending = namesOf(path);
  std::reverse(pending.begin(), pending.end());
  if (start != "/") {
    std::vector<std::string> startNames = namesOf(start);
    pending.insert(pending.end(), startNames.rbegin(), startNames.rend());
  }
  std::string at;  // empty for the root
  int linksFollowed = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == "..") {
      at = at.substr(0, at.rfind('/'));
      continue;
    }
    WalkStep step;
    step.folder = at.empty() ? "/" : at;
    step.entry = at + "/" + name;
    if (::stat(step.folder.c_str(), &step.folderStatus) != 0) return false;
    step.entryExists = ::lstat(step.entry.c_str(), &step.entryStatus) == 0;
    steps->push_back(step);
    if (!step.entryExists) {
      if (!pending.empty()) return false;
      *file = step.entry;
      return true;
    }
    if (S_ISLNK(step.entryStatus.st_mode)) {
      if (++linksFollowed > MOST_LINKS_FOLLOWED) return false;
      std::string target(PATH_MAX, '\0');
      const ssize_t length = ::readlink(step.entry.c_str(), target.data(), target.size());
      if (length <= 0) return false;
      target.resize(static_cast<std::size_t>(length));
      if (target[0] == '/') at.clear();
      const std::vector<std::string> targetNames = namesOf(target);
      pending.insert(pending.end(), targetNames.rbegin(), targetNames.rend());
      continue;
    }
    at = step.entry;
  }
  *file = at.empty() ? "/" : at;
  return true;
}

}  // namespace

ChangeAccess PosixFileSystem::othersMayChange(const std::string& path) {
  constexpr mode_t OTHERS_WRITE = S_IWGRP | S_IWOTH;
  ChangeAccess access{OthersMayChange::Nobody, {}, path};
  std::vector<WalkStep> steps;
  std::string file;
  if (!walkPath(path, &steps, &file)) return access;
  // The name asked about stays as it was given unless a link was followed.
  bool followed = false;
  for (const WalkStep& step : steps) followed = followed || (step.entryExists && S_ISLNK(step.entryStatus.st_mode));
  if (followed) {
    access.file = file;
  } else {
    // Named as the caller named them, for its messages.
    steps.back().folder = folderOf(path);
    steps.back().entry = path;
  }
  const WalkStep& last = steps.back();
  // Who may change the folder of the file itself on an SMB share is a matter
  // of the server's lists, whatever the folders above it show.
  if (onSmbShare(last.folder, last.folderStatus)) return access;
  const uid_t me = ::geteuid();
  const uid_t owner = last.entryExists ? last.entryStatus.st_uid : me;
  if (last.entryExists && (last.entryStatus.st_mode & OTHERS_WRITE) != 0) {
    return {OthersMayChange::TheFile, access.file, access.file};
  }
  for (const WalkStep& step : steps) {
    const struct stat& folder = step.folderStatus;
    if (folder.st_uid != 0 && folder.st_uid != owner && folder.st_uid != me) {
      if (onSmbShare(step.folder, folder)) continue;
      return {OthersMayChange::AnotherUsersFolder, step.folder, access.file};
    }
    if ((folder.st_mode & OTHERS_WRITE) == 0) continue;
    if (onSmbShare(step.folder, folder)) continue;
    if ((folder.st_mode & S_ISVTX) == 0) return {OthersMayChange::TheFolder, step.folder, access.file};
    // The sticky bit keeps others from replacing an entry, not from creating
    // one first: there the owner is no sign of trust unless it is root or
    // this user.
    if (step.entryExists && step.entryStatus.st_uid != 0 && step.entryStatus.st_uid != me) {
      return {OthersMayChange::AnotherUsersFileInASharedFolder, step.entry, access.file};
    }
  }
  return access;
}

FileSystem& osFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

}  // namespace qinghe::platform
