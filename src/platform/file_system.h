#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace qinghe::platform {

// The file system as this program uses it. Paths are UTF-8 byte strings,
// relative to the working folder or absolute, with "/" between names; they
// are handed to the OS unchanged (on Windows converted to UTF-16 first).

/// The line break of the platform's text files: CR LF on Windows, LF elsewhere.
extern const std::string_view TEXT_LINE_BREAK;

/// The characters that separate names in a path here: "/", and on Windows "\"
/// as well.
extern const std::string_view PATH_SEPARATORS;

/// True where a path may begin with a drive letter and a colon ("C:"), as on
/// Windows.
extern const bool PATHS_HAVE_DRIVES;

/// True when `name` can be the name of a folder directly in the working folder
/// on this platform: not empty, not "." or "..", no "/" or NUL; on Windows also
/// none of \ : * ? " < > | or a control character, no dot or blank at the end,
/// and no device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or
/// without an extension, in any case).
bool canBeFolderName(std::string_view name);

/// The two rule sets behind canBeFolderName, for tests on either platform.
bool canBeFolderNameOnPosix(std::string_view name);
bool canBeFolderNameOnWindows(std::string_view name);

/// The folder part of `path`: "." for a bare name, "/" for a name in the root.
/// On Windows "\" separates names too, and "C:\x" is in the folder "C:\".
std::string folderOf(const std::string& path);

/// The last name of `path`, after its last "/" (or, on Windows, "\").
std::string baseNameOf(const std::string& path);

/// True when `path` does not depend on the working folder: it starts with a
/// separator, or (where paths have drives) names a drive ("C:", "C:\x").
bool isAbsolutePath(std::string_view path);

/// True when `path` ends in a separator, or (where paths have drives) is a
/// bare drive ("C:"), so that a name can follow it directly.
bool endsInSeparator(std::string_view path);

/// True when `name` is an entry that a file system's client made by itself: a
/// FUSE client (sshfs) keeps a file that is removed while another process has
/// it open, under a name of the form ".fuse_hiddenXXXX", until it is closed.
/// Such an entry goes once it is closed, or may be removed.
bool isClientsCopyOfARemovedFile(std::string_view name);

/// What kind of entry a name is, by the entry itself: a link is a link,
/// whatever it points to (or whether it points anywhere).
enum class EntryType {
  Missing,  ///< nothing has the name
  File,     ///< a regular file
  Folder,
  Link,     ///< a symbolic link (on Windows any reparse point)
  Special,  ///< a pipe, device or socket
};

/// What inspectEntry() finds. `size` and `modifiedNanoseconds` (since the
/// epoch, as the file server keeps it) are for telling one state of an entry
/// from another, never for comparing with this computer's clock.
struct EntryInfo {
  EntryType type = EntryType::Missing;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
};

/// Whether a write waits until its bytes are on the disk.
enum class Durability {
  Flushed,   ///< survives a crash or power cut once the call returns
  Volatile,  ///< may be lost in a crash, but is never seen partly written
};

/// Who may read and write a file that the program writes.
enum class FileAccess {
  Default,    ///< the platform's default for new files
  OwnerOnly,  ///< only its owner (0600 on POSIX)
};

/// Who besides a file's owner (and the administrator) could change it.
enum class OthersMayChange {
  Nobody,
  TheFile,    ///< its group or all users may write it
  TheFolder,  ///< they may write a folder on the way to it, which has no sticky bit: they could put another file in
              ///< its place, or another folder in place of the folder that holds it
  /// a folder on the way to it belongs to another user (neither root, nor the
  /// file's owner, nor this process's user), who may write it whatever its
  /// permission bits say
  AnotherUsersFolder,
  /// they may write a folder on the way, which has the sticky bit (as /tmp),
  /// and what it holds on the way (the file, a folder, a link) belongs to
  /// somebody else than this process's user or root: anyone could have put it
  /// there
  AnotherUsersFileInASharedFolder,
};

/// What FileSystem::othersMayChange finds.
struct ChangeAccess {
  OthersMayChange others = OthersMayChange::Nobody;
  /// The entry that lets them: the file, or the folder or link on the way to
  /// it, as a path. Empty for Nobody.
  std::string entry;
  /// The file that was judged: the path asked about with every link on the
  /// way followed, so that a writer that replaces this name replaces the file
  /// judged (and keeps a link a link). The path asked about itself where no
  /// link was followed.
  std::string file;
};

/// Wakes a waiter when an entry of a folder is removed, renamed or created, so
/// that waiting for another process to let go of something in the folder costs
/// no fixed polling step. Where the platform gives no such events (a network
/// folder changed by another computer), wait() simply returns after its time.
/// Made by FileSystem::watchFolder.
class FolderWatch {
 public:
  FolderWatch() = default;
  virtual ~FolderWatch() = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  /// Returns when something changed in the folder since it was watched or
  /// since the last wait(), or after `milliseconds`.
  virtual void wait(int milliseconds) = 0;
};

/// The watch of a folder that gives no events (one that cannot be watched, a
/// file system in memory): waiting is sleeping.
std::unique_ptr<FolderWatch> sleepingWatch();

/// Every call of the program on files and folders, as one object that is
/// handed to the rooms that read and write files (papers, locking, accounts,
/// print). osFileSystem() is the OS's; MemoryFileSystem keeps files in memory
/// for tests and fuzzers, and FaultInjectingFileSystem wraps another to fail
/// chosen calls. The members are the primitives that differ between platforms;
/// the rules that are the same everywhere (StagedFile, createFile,
/// writeFileDurably, the temporary names) are written once below, on top of
/// them. Implementations are safe to call from several threads.
class FileSystem {
 public:
  FileSystem() = default;
  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  /// True when `path` names a folder that can be opened for listing; the
  /// listing is closed again at once.
  virtual bool directoryExists(const std::string& path) = 0;

  /// Creates the one folder `path` (no missing parents) with the platform's
  /// default access rights. AlreadyExists when the name is taken, also where a
  /// network client reports that as a refusal (sshfs's EPERM) and the entry
  /// can be seen.
  virtual Status createDirectory(const std::string& path) = 0;

  /// As createDirectory, but FileAccess::OwnerOnly makes a folder that only
  /// its owner may open, list or change (0700 on POSIX). A file system that
  /// cannot set access rights makes it with the default ones.
  virtual Status createDirectoryWithAccess(const std::string& path, FileAccess access) {
    (void)access;
    return createDirectory(path);
  }

  /// The names of all entries of the folder `path` but "." and "..", in the
  /// order the platform lists them, into *names (replacing what it held).
  virtual Status getFilesInDirectory(const std::string& path, std::vector<std::string>* names) = 0;

  /// Reads the regular file at `path` whole into *content, replacing what it
  /// held and reusing its capacity. A folder, pipe or device (or a link to
  /// one) is refused before a byte is read, without waiting, and gives
  /// NotRegularFile, so no entry can stall or flood the caller. A file longer
  /// than `limit` bytes is refused by its size before a byte is read
  /// (TooLarge, *content empty); one that grows past `limit` while it is read
  /// is read no further than `limit` + 1 bytes and is TooLarge too, so no
  /// file costs more memory than its caller allows. On a read error part-way,
  /// *content holds the bytes read before it.
  virtual Status readRegularFile(const std::string& path, std::size_t limit, std::string* content) = 0;

  /// Reads the regular file `path` whole into *content, as readRegularFile,
  /// but without following a link (NotRegularFile), and with its size asked of
  /// the file server afresh: for a file that other computers replace under the
  /// same name (the lock's owner file, the record of recent saves, the account
  /// table), which a network client's cache of the name would otherwise read
  /// at the size of the file that stood there before, cut short.
  virtual Status readSmallFile(const std::string& path, std::size_t limit, std::string* content) = 0;

  /// The time of the last change of the file `path`, in seconds since the
  /// epoch (as the file system keeps it), into *seconds.
  virtual Status modificationTime(const std::string& path, std::int64_t* seconds) = 0;

  /// Removes the file `path`.
  virtual Status removeFile(const std::string& path) = 0;

  /// Removes the empty folder `path`.
  virtual Status removeDirectory(const std::string& path) = 0;

  /// Looks at the entry `path` without following a link and without opening
  /// it, so that a pipe or device cannot block. A missing entry is success
  /// with EntryType::Missing.
  virtual Status inspectEntry(const std::string& path, EntryInfo* info) = 0;

  /// Renames the file or folder `from` to `to` in the same folder, refusing
  /// to replace what stands at `to` where the file system can refuse
  /// (AlreadyExists). Where it cannot, an existing empty folder at `to` may be
  /// replaced; callers pick names for `to` that nothing else uses, or check
  /// afterwards.
  virtual Status renameEntry(const std::string& from, const std::string& to) = 0;

  /// Creates the new file `path` (AlreadyExists when the name is taken, as
  /// for createDirectory, and nothing else is done), writes `content` with
  /// `access`, flushes it with Durability::Flushed and closes it; removes it
  /// again when any of that fails. The folder entry is not made durable (see
  /// syncFolder). The step behind createFileInPlace and StagedFile::stage.
  virtual Status writeNewFile(const std::string& path, std::string_view content, FileAccess access,
                              Durability durability) = 0;

  /// Writes `content` over the existing file `path` in place: opened as it is
  /// (never created; NotFound when there is none), emptied, then the bytes,
  /// its access rights kept. Not atomic: a reader may find it part-written.
  /// Only for callers under a lock, for a file whose removal was reported
  /// done while the file stayed (one that another process held open: Windows,
  /// and wine, remove it only when that process closes it).
  virtual Status overwriteFileInPlace(const std::string& path, std::string_view content, Durability durability) = 0;

  /// Makes the entries of `folder` survive a crash, where the platform needs
  /// a call for it (POSIX; on Windows the calls that make names write
  /// through). A failure is not reported: the file is complete under its
  /// name, only its durability after a power cut is in question, and there is
  /// nothing the caller could do.
  virtual void syncFolder(const std::string& folder) = 0;

  /// Gives the file `from` the further name `to` without ever replacing what
  /// stands there (AlreadyExists): a hard link, or where the file system has
  /// none a rename that refuses to replace; NotSupported where it has
  /// neither. On success *fromStays tells whether `from` still names the file
  /// (a link was made) and is the caller's to remove. The step behind
  /// StagedFile::publishAsNew.
  virtual Status linkAsNew(const std::string& from, const std::string& to, bool* fromStays) = 0;

  /// Renames the file `from` to `to`, replacing atomically whatever file
  /// stands there (written through where the platform can). The step behind
  /// StagedFile::publishReplacing.
  virtual Status moveReplacing(const std::string& from, const std::string& to) = 0;

  /// Gives the file `path` the owner, group and permission bits (0777) of the
  /// existing file `model`, as far as the system lets this process: another
  /// owner needs root, another group membership of it. Where the group cannot
  /// be kept, no group rights are given, since they would go to another
  /// group. Nothing changes when `model` is missing or cannot be examined. On
  /// Windows nothing to do: a file there takes the rights of its folder.
  virtual void copyAccess(const std::string& model, const std::string& path) = 0;

  /// Whether users other than the owner could change the file `path` (a
  /// missing one: could create it), by its write bits (through a link, the
  /// file it names) and by every folder that a name on the way to it is
  /// looked up in, from the root on, links followed one by one: the folders
  /// of each link and of its target. Such a folder must belong to root, the
  /// file's owner or this process's user, and others may write it only with
  /// the sticky bit, and then only what belongs to root or this user is
  /// trusted in it. Group rights count whoever the group's members are. What
  /// cannot be examined counts as Nobody: reading or writing it then fails for
  /// its own reason. On Windows always Nobody: access there is a matter of the
  /// folder's access control lists, which permission bits do not show; so too
  /// for the folders on an SMB share mounted on Linux (the kernel's client or
  /// smbnetfs), whose bits are made up by the client and not kept. Where the
  /// file system has no links (Windows, memory), `file` is `path`.
  virtual ChangeAccess othersMayChange(const std::string& path) = 0;

  /// Starts watching `folder` for changes. Never null: where the folder cannot
  /// be watched, the watch's wait() only sleeps.
  virtual std::unique_ptr<FolderWatch> watchFolder(const std::string& folder) = 0;
};

/// The OS's file system, the one the programs use; it lives as long as the
/// process.
FileSystem& osFileSystem();

/// A complete file that has been written (and with Durability::Flushed flushed
/// to the disk) under a temporary name in its folder, waiting for its final
/// name, so that the final name never shows a partial file, whatever crash
/// comes. The temporary name starts with "." and ends in ".tmp" and says which
/// host and process wrote it (see platform/temporary_files.h). The temporary
/// file is removed when the object goes unless it was published. The file
/// system it was staged on must outlive it. Not copyable: two owners would
/// remove it twice.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  /// Writes `content` into a new temporary file in `folder` of `fs` whose
  /// name starts with "." + `stem`, and with Durability::Flushed flushes it to
  /// the disk (publishing then makes the folder entry durable too). On failure
  /// nothing is left.
  static Status stage(FileSystem& fs, const std::string& folder, std::string_view stem, std::string_view content,
                      FileAccess access, Durability durability, StagedFile* staged);

  /// Gives the staged file the name `path` (in the folder it was staged in,
  /// or another folder of the same file system) without ever
  /// replacing an existing file: AlreadyExists when the name is taken, and the
  /// file stays staged for another name. Uses a hard link, or where the file
  /// system has none a rename that refuses to replace; NotSupported where it
  /// has neither (see publishAsNewUnderLock). The folder entry is made durable
  /// before success is returned.
  Status publishAsNew(const std::string& path);

  /// As publishAsNew, for a caller that holds a lock that every writer of the
  /// name takes: where the file system has neither hard links nor a rename
  /// that refuses to replace (some network clients), the name is looked at
  /// and, when it is free, the file is renamed to it; the lock is what keeps
  /// another writer from taking the name in between. Where no rename works at
  /// all (a client that refuses to rename a file it holds open, Busy), the
  /// content is written straight under the free name (createFileInPlace).
  Status publishAsNewUnderLock(const std::string& path);

  /// Gives the staged file the name `path`, replacing atomically whatever file
  /// stands there, and makes the folder entry durable.
  Status publishReplacing(const std::string& path);

  /// Gives the staged file the access of the existing file `path` that it is
  /// to replace (FileSystem::copyAccess). Nothing changes when `path` is
  /// missing or cannot be examined: the file keeps the access it was staged
  /// with.
  void takeAccessOf(const std::string& path);

  /// Where the staged file is now; empty when nothing is staged.
  const std::string& temporaryPath() const { return temporaryPath_; }

 private:
  void discard();
  // Lets go of the temporary file once it is published or removed.
  void forget();
  // Ends stage(): keeps the written temporary file at `path`, or removes it
  // when writing it failed.
  Status adopt(Status written, const std::string& folder, std::string path, std::string_view content, FileAccess access,
               Durability durability);

  FileSystem* fs_ = nullptr;
  std::string folder_;
  std::string temporaryPath_;
  // What the temporary file holds, for writing it in place.
  std::string content_;
  FileAccess access_ = FileAccess::Default;
  Durability durability_ = Durability::Flushed;
};

/// Creates the new file `path` holding `content`, with an exclusive create
/// (AlreadyExists when the name is taken). Exclusive only where the file system
/// makes it so: for files in a folder that the caller alone writes into.
Status createExclusiveFile(FileSystem& fs, const std::string& path, std::string_view content);

/// Writes `content` straight into the new file `path` (exclusive create, then
/// the bytes, flushed with Durability::Flushed), removing it again when that
/// fails. Not atomic: a crash part-way leaves a short file. Only for callers
/// under a lock, where no rename works (see publishAsNewUnderLock).
Status createFileInPlace(FileSystem& fs, const std::string& path, std::string_view content, FileAccess access,
                         Durability durability);

/// Creates the new file `path` holding `content`, whole or not at all: it is
/// staged under a temporary name of `stem` and given its name only complete,
/// never replacing a file (AlreadyExists when the name is taken; only one of
/// several creators succeeds, on local disks and network folders alike). Not
/// flushed: for small marker files such as locks, which need no durability but
/// must never be seen empty or half written.
Status createFile(FileSystem& fs, const std::string& path, std::string_view stem, std::string_view content);

/// How a durable write treats a file that already has the name.
/// CreateNewUnderLock is CreateNew for a caller that holds a lock over the
/// name (see StagedFile::publishAsNewUnderLock).
enum class WriteMode { CreateNew, Replace, CreateNewUnderLock };

/// Stages `content` in the folder of `path` and publishes it as `path`, as a
/// new file (AlreadyExists when the name is taken; nothing is left behind) or
/// replacing the file there.
Status writeFileDurably(FileSystem& fs, const std::string& path, std::string_view content, WriteMode mode,
                        FileAccess access);

}  // namespace qinghe::platform
