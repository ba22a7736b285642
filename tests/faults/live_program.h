#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

// occurrences() comes with the transcript pieces.
#include "support/transcript.h"

namespace qinghe::testing {

/// The real program running in a folder with its standard input fed by the
/// test while it runs, so that a test can act between two lines of the dialogue
/// (remove a folder, kill the program) and read what was written so far.
/// Standard output and error come through one pipe. The child is killed when
/// the object goes, if it still runs.
class LiveProgram {
 public:
  explicit LiveProgram(const std::string& workdir);
  /// `inChild` runs in the child between fork and exec (a host name of its
  /// own, an environment setting).
  LiveProgram(const std::string& workdir, const std::function<void()>& inChild);
  ~LiveProgram();
  LiveProgram(const LiveProgram&) = delete;
  LiveProgram& operator=(const LiveProgram&) = delete;

  /// Writes `text` to the program's standard input; false once the pipe is shut.
  bool send(std::string_view text);
  void closeInput();
  /// Reads output until `text` has appeared `times` times in all output so far;
  /// false when that did not happen within `timeoutMs` or the output ended.
  bool waitFor(std::string_view text, int times, int timeoutMs);
  /// Sends SIGKILL at once.
  void kill();
  /// Waits for the program to end (killing it after `timeoutMs`); returns the
  /// raw wait status.
  int wait(int timeoutMs);
  const std::string& output() const { return output_; }

 private:
  bool readSome(int timeoutMs);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string output_;
};

}  // namespace qinghe::testing
