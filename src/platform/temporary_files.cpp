// Temporary files, the same on every platform. See temporary_files.h.
#include "platform/temporary_files.h"

#include <charconv>
#include <mutex>
#include <set>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace qinghe::platform {

namespace {
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

// The temporary files this process is staging, by name: a name holds the
// process id and a counter of its own, so one set serves every folder.
std::mutex stagedMutex;
std::set<std::string, std::less<>>& stagedNames() {
  static std::set<std::string, std::less<>> names;
  return names;
}

bool stagedInThisProcess(std::string_view name) {
  const std::lock_guard<std::mutex> lock(stagedMutex);
  return stagedNames().contains(name);
}
}  // namespace

void markStagedInThisProcess(const std::string& name, bool staged) {
  const std::lock_guard<std::mutex> lock(stagedMutex);
  if (staged) {
    stagedNames().insert(name);
  } else {
    stagedNames().erase(name);
  }
}

std::string temporaryFileName(std::string_view stem, const std::string& host, long pid, unsigned long n) {
  std::string name = ".";
  name.append(stem).append(".").append(host).append(".");
  name.append(std::to_string(pid)).append(".").append(std::to_string(n)).append(TEMPORARY_SUFFIX);
  return name;
}

std::optional<TemporaryFileWriter> temporaryFileWriter(std::string_view name, std::string_view stem) {
  // ".STEM." HOST "." PID "." N ".tmp", read from both ends: the stem may hold
  // dots, the host holds none.
  const std::size_t prefixSize = 1 + stem.size() + 1;
  if (name.size() <= prefixSize + TEMPORARY_SUFFIX.size() || name[0] != '.' || name.substr(1, stem.size()) != stem ||
      name[prefixSize - 1] != '.' || !name.ends_with(TEMPORARY_SUFFIX)) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(prefixSize, name.size() - prefixSize - TEMPORARY_SUFFIX.size());
  const auto takeNumberFromEnd = [&rest](long* value) {
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view digits = rest.substr(dot + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || *value < 0) return false;
    rest = rest.substr(0, dot);
    return true;
  };
  long counter = 0;
  TemporaryFileWriter writer;
  if (!takeNumberFromEnd(&counter) || !takeNumberFromEnd(&writer.pid) || rest.empty() ||
      rest.find('.') != std::string_view::npos) {
    return std::nullopt;
  }
  writer.host = std::string(rest);
  return writer;
}

int removeAbandonedTemporaryFiles(FileSystem& fs, const std::string& folder, std::string_view stem) {
  std::vector<std::string> names;
  if (!fs.getFilesInDirectory(folder, &names).ok()) return 0;
  return removeAbandonedTemporaryFiles(fs, folder, names, stem);
}

Status serverTimeNow(FileSystem& fs, const std::string& folder, std::string_view stem, std::int64_t* nanoseconds) {
  StagedFile probe;
  Status status = StagedFile::stage(fs, folder, stem, {}, FileAccess::Default, Durability::Volatile, &probe);
  if (!status.ok()) return status;
  EntryInfo info;
  status = fs.inspectEntry(probe.temporaryPath(), &info);
  if (!status.ok()) return status;
  if (info.type != EntryType::File) return Status::failure(ErrorKind::NotRegularFile, 0, probe.temporaryPath());
  *nanoseconds = info.modifiedNanoseconds;
  return {};
}

bool ServerTimeOfPass::now(std::int64_t* nanoseconds) {
  if (!asked_) {
    asked_ = true;
    learned_ = serverTimeNow(fs_, folder_, stem_, &nanoseconds_).ok();
  }
  *nanoseconds = nanoseconds_;
  return learned_;
}

bool writerIsGone(FileSystem& fs, const std::string& path, const TemporaryFileWriter& writer,
                  ServerTimeOfPass& serverTime) {
  if (writer.host == hostName()) {
    // A file that names this very process and that it is not staging was
    // left by an earlier one with the same id, which the system gave out
    // again (wine does so soon). One it is staging belongs to another of its
    // threads (a server's logins, say), and stays.
    if (writer.pid == currentProcessId()) return !stagedInThisProcess(baseNameOf(path));
    return !processIsRunning(writer.pid);
  }
  EntryInfo info;
  std::int64_t serverNow = 0;
  return fs.inspectEntry(path, &info).ok() && info.type != EntryType::Missing && serverTime.now(&serverNow) &&
         serverNow - info.modifiedNanoseconds > ABANDONED_AFTER_SECONDS * 1000000000LL;
}

int removeAbandonedTemporaryFiles(FileSystem& fs, const std::string& folder, const std::vector<std::string>& names,
                                  std::string_view stem, ServerTimeOfPass* serverTimeOfPass) {
  // Most entries are papers: only names of the temporary form are looked at.
  // A probe, if one is needed, is judged at the next pass.
  ServerTimeOfPass ownServerTime(fs, folder, stem);
  ServerTimeOfPass& serverTime = serverTimeOfPass != nullptr ? *serverTimeOfPass : ownServerTime;
  int removed = 0;
  for (const std::string& name : names) {
    if (name.empty() || name[0] != '.') continue;
    const std::optional<TemporaryFileWriter> writer = temporaryFileWriter(name, stem);
    if (!writer) continue;
    const std::string path = folder + "/" + name;
    if (writerIsGone(fs, path, *writer, serverTime) && fs.removeFile(path).ok()) ++removed;
  }
  return removed;
}

}  // namespace qinghe::platform
