#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe::platform {

/// The name of a temporary file: ".STEM.HOST.PID.N.tmp", from which a later
/// start can tell which host and process wrote it. HOST is hostName(), PID the
/// writer's process id and N tells apart the files of one process.
std::string temporaryFileName(std::string_view stem, const std::string& host, long pid, unsigned long n);

/// Whether `name` has the shape of a temporary file's name of any stem:
/// "." at the start, ".tmp" at the end, no '/'. Pure computation on the name,
/// so that a signal handler may ask it too.
constexpr bool isTemporaryFileName(std::string_view name) {
  return name.size() > 5 && name.front() == '.' && name.ends_with(".tmp") && name.find('/') == std::string_view::npos;
}

/// Who wrote a temporary file, read back from its name.
struct TemporaryFileWriter {
  std::string host;
  long pid = 0;
};

/// The writer of a file named by temporaryFileName(stem, ...), or nothing when
/// `name` is no such name.
std::optional<TemporaryFileWriter> temporaryFileWriter(std::string_view name, std::string_view stem);

/// The file server's time now, in nanoseconds of its clock: the modification
/// time of an empty file written into `folder` under a temporary name of
/// `stem` (removed again at once). Fails when none could be written or seen.
/// Times of files that other computers wrote are compared with this, never
/// with this computer's clock, which may be off.
Status serverTimeNow(FileSystem& fs, const std::string& folder, std::string_view stem, std::int64_t* nanoseconds);

/// A temporary file of another host is taken for abandoned once it is this old:
/// no write of this program takes nearly as long.
inline constexpr std::int64_t ABANDONED_AFTER_SECONDS = 3600;

/// The file server's time for one clean-up pass over a folder: learned by
/// serverTimeNow() at the first need, so that a pass that judges several files
/// of other hosts writes one probe, and one that judges none writes nothing.
class ServerTimeOfPass {
 public:
  /// The probe goes into `folder` under a temporary name of `stem`.
  ServerTimeOfPass(FileSystem& fs, std::string folder, std::string_view stem)
      : fs_(fs), folder_(std::move(folder)), stem_(stem) {}

  /// The server's time, in nanoseconds of its clock, as learned at the first
  /// call; false when it could not be learned.
  bool now(std::int64_t* nanoseconds);

 private:
  FileSystem& fs_;
  std::string folder_;
  std::string stem_;
  bool asked_ = false;
  bool learned_ = false;
  std::int64_t nanoseconds_ = 0;
};

/// Marks the temporary file `name` (its last name) as staged by this process
/// and not yet published or removed (`staged` true), or no longer (false).
/// StagedFile keeps the marks, so that a clean-up pass of this process, on
/// one thread, never takes a file that another thread is staging.
void markStagedInThisProcess(const std::string& name, bool staged);

/// True when `writer`, the writer named by the temporary file `path`, is gone:
/// of this host, when its process no longer runs, or is this very process and
/// the file is none it is staging now (so it was left by an earlier process
/// with the same id);
/// of another host, when the file is older than ABANDONED_AFTER_SECONDS by the
/// file server's clock (`serverTime`): the clocks of two computers may differ
/// by hours, and the file's time is the server's.
bool writerIsGone(FileSystem& fs, const std::string& path, const TemporaryFileWriter& writer,
                  ServerTimeOfPass& serverTime);

/// Removes from `folder` every temporary file of `stem` whose writer is gone
/// (writerIsGone). Returns how many were removed. Failures are not reported: a
/// file left behind is tried again at the next start.
int removeAbandonedTemporaryFiles(FileSystem& fs, const std::string& folder, std::string_view stem);

/// The same among `names`, the entries of `folder` that the caller has listed.
/// A caller that cleans up several stems from one listing passes the one
/// `serverTime` of its pass, so that the server's time is asked once; without
/// it the pass asks on its own.
int removeAbandonedTemporaryFiles(FileSystem& fs, const std::string& folder, const std::vector<std::string>& names,
                                  std::string_view stem, ServerTimeOfPass* serverTime = nullptr);

}  // namespace qinghe::platform
