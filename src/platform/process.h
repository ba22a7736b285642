#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qinghe::platform {

/// The id of this process.
long currentProcessId();

/// This machine's short host name (up to its first '.'), with every byte that
/// is not an ASCII letter, digit or '-' replaced by '-', so that it can stand
/// in a file name on every platform; "host" when the OS gives none.
std::string hostName();

/// True when a process with the id `pid` runs on this machine (or may run:
/// one that exists but belongs to another user counts as running).
bool processIsRunning(long pid);

/// Fills `size` bytes at `bytes` from the OS's random source, suitable for
/// salts and seeds. False when the source failed.
bool fillRandomBytes(void* bytes, std::size_t size);

/// The name of a temporary file: ".STEM.HOST.PID.N.tmp", from which a later
/// start can tell which host and process wrote it. HOST is hostName(), PID the
/// writer's process id and N tells apart the files of one process.
std::string temporaryFileName(std::string_view stem, const std::string& host, long pid, unsigned long n);

/// Who wrote a temporary file, read back from its name.
struct TemporaryFileWriter {
  std::string host;
  long pid = 0;
};

/// The writer of a file named by temporaryFileName(stem, ...), or nothing when
/// `name` is no such name.
std::optional<TemporaryFileWriter> temporaryFileWriter(std::string_view name, std::string_view stem);

}  // namespace qinghe::platform

namespace qinghe::platform {

/// Makes a file-size limit (ulimit -f) fail the write that passes it, with
/// NoSpace, instead of ending the program by SIGXFSZ. Nothing to do on Windows.
void ignoreFileSizeLimitSignal();

}  // namespace qinghe::platform
