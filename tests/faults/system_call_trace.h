#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qinghe::testing {

/// One system call of a trace that `strace -f -y -o FILE` wrote: the thread
/// that made it, its name, how many calls of that name the thread had made up
/// to and with it (strace's injections count calls so, per thread and per
/// name), the path it works on, and its line. The pause sweep finds in such a
/// trace the calls it pauses before, one after the other.
struct TracedCall {
  long thread = 0;
  std::string name;
  int occurrence = 0;
  /// Its first path argument, or the path of its first descriptor argument
  /// (joined with the path beside it for the calls relative to a folder), in
  /// strace's quoting; empty for a call that names none.
  std::string path;
  std::string line;
};

/// The calls of `trace` in the order they were made (entered), an unfinished
/// call's with its first half. Lines that are no call (signals, exits) are
/// passed over.
std::vector<TracedCall> parseTrace(const std::string& trace);

/// `text` as strace writes it in a quoted string: the quote, the backslash and
/// the control characters that C names ("\n") as C escapes, every other byte
/// outside printable ASCII as three octal digits ("\345\274\240"); for
/// finding a name in a path or a line in what a call read.
std::string straceQuoted(std::string_view text);

/// `line` with strace's three-digit octal escapes turned back into bytes, so
/// that a failure message shows names as people read them.
std::string readableTraceLine(std::string_view line);

/// The calls of the first thread (the program's main thread) that come after
/// the first of its calls `startsAfter` matches (after the start of the trace
/// when it is null), up to the next one that `endsAt` matches (or the end),
/// and whose path contains `pathPart`.
std::vector<TracedCall> callsOnPath(const std::vector<TracedCall>& calls, std::string_view pathPart,
                                    const std::function<bool(const TracedCall&)>& startsAfter,
                                    const std::function<bool(const TracedCall&)>& endsAt);

/// How many calls named `name` the thread of `call` had made up to and with
/// `call`, found among `calls` by its thread, name and occurrence; 0 when it
/// is not among them.
int callsNamedUpTo(const std::vector<TracedCall>& calls, const TracedCall& call, const std::string& name);

/// The most calls named `name` that a thread other than the first one made.
int mostCallsOfOtherThreads(const std::vector<TracedCall>& calls, const std::string& name);

}  // namespace qinghe::testing
