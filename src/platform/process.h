#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qinghe::platform {

/// The words after the program's name, in UTF-8. On Windows they are read from
/// the wide command line, so that they are right whatever the code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

/// The id of this process.
long currentProcessId();

/// This machine's short host name (up to its first '.'), with every byte that
/// is not an ASCII letter, digit or '-' written as '%' and two upper-case hex
/// digits, so that it can stand in a file name on every platform and two
/// different names never become one; "host" when the OS gives none.
std::string hostName();

/// The machine's name as the OS gives it, in UTF-8; empty when it gives none.
std::string hostNameFromOs();

/// `name` (up to its first '.') encoded as hostName() encodes the OS's name.
std::string encodeHostName(std::string_view name);

/// True when a process with the id `pid` runs on this machine (or may run:
/// one that exists but belongs to another user counts as running).
bool processIsRunning(long pid);

/// Fills `size` bytes at `bytes` from the random source set by
/// setRandomSource(), or the OS's, suitable for salts and seeds. False when
/// the source failed.
bool fillRandomBytes(void* bytes, std::size_t size);

/// 16 hex digits that tell apart two holdings of a lock, two records of recent
/// saves, or other things named once: random bytes (fillRandomBytes), mixed
/// with the fine clock, a counter of this process and its id, so that two
/// tokens differ even where the random source repeats itself (the test builds'
/// zero bytes, a broken source).
std::string randomToken();

/// The OS's random source, behind fillRandomBytes().
bool fillRandomBytesFromOs(void* bytes, std::size_t size);

/// A source of random bytes, called as fillRandomBytes() is.
using RandomSource = bool (*)(void* bytes, std::size_t size);

/// Makes fillRandomBytes() take its bytes from `source` from now on; nullptr
/// gives back the OS's. For the test builds of the programs, which fix the
/// seed and the paper names; set at the start, before any thread draws.
void setRandomSource(RandomSource source);

}  // namespace qinghe::platform

namespace qinghe::platform {

/// While it lives, an end of the program by SIGINT, SIGTERM, SIGQUIT or SIGHUP
/// first removes the file `file`, when it still holds exactly `content`, and
/// then the files staged in the folder `folder` (names ".….tmp", see
/// StagedFile) and the folder itself (when that leaves it empty), and only then
/// ends the program as the
/// signal would: a session told to stop leaves no lock behind. One at a time;
/// a second one while the first lives does nothing. Nothing on Windows.
class RemovalOnSignal {
 public:
  RemovalOnSignal(const std::string& file, const std::string& content, const std::string& folder);
  ~RemovalOnSignal();
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

 private:
  bool active_ = false;
};

/// Makes a file-size limit (ulimit -f) fail the write that passes it, with
/// NoSpace, instead of ending the program by SIGXFSZ. Nothing to do on Windows.
void ignoreFileSizeLimitSignal();

}  // namespace qinghe::platform

namespace qinghe::platform {

/// True when this process is the only one attached to its console window: it
/// was started from Explorer or a shortcut, which made the window for it, and
/// the window closes the moment the program ends, before anyone has read
/// what it wrote. False in a Command Prompt (which shares its window), for
/// pipes, and always on POSIX, where a terminal outlives its programs.
bool isAloneInItsConsoleWindow();

}  // namespace qinghe::platform
