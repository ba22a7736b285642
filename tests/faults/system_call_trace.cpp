/*
 * Turns the text of an strace log into a list of calls and answers questions about that list. The
 * parser goes through the log line by line, numbers each call within its thread and name, and
 * picks a path out of the arguments. The queries rely on the order of that list and on those
 * numbers, and two of them take the thread of the first entry as the main one. Paths stay in
 * strace's quoting, so a name to search for has to be put into the same quoting first, while the
 * octal escapes are undone only for display.
 */
#include "faults/system_call_trace.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>

namespace qinghe::testing {

namespace {

// The quoted string that starts at `at` (its opening quote), without the
// quotes and as strace escaped it; `at` moves past its closing quote.
std::string quotedAt(std::string_view args, std::size_t& at) {
  std::string text;
  for (++at; at < args.size() && args[at] != '"'; ++at) {
    // Copying the backslash here and the character after it below keeps an escaped quote from
    // ending the string: "a\"b" gives a\"b.
    if (args[at] == '\\' && at + 1 < args.size()) text += args[at++];
    text += args[at];
  }
  ++at;
  return text;
}

// A descriptor as -y shows it, "3</path>" or "AT_FDCWD</path>", at `at`: its
// path, `at` moved past it; empty, `at` unchanged, when none stands there.
std::string descriptorAt(std::string_view args, std::size_t& at, bool* currentFolder) {
  std::size_t end = at;
  while (end < args.size() && (std::isalnum(static_cast<unsigned char>(args[end])) || args[end] == '_')) ++end;
  // A bare number or a flag has no '<' right after it, so it is no descriptor with a path.
  if (end == at || end >= args.size() || args[end] != '<') return {};
  *currentFolder = args.substr(at, end - at) == "AT_FDCWD";
  const std::size_t close = args.find('>', end);
  if (close == std::string_view::npos) return {};
  at = close + 1;
  return std::string(args.substr(end + 1, close - end - 1));
}

std::string pathOfCall(std::string_view args) {
  std::size_t at = 0;
  if (args.empty()) return {};
  if (args[0] == '"') return quotedAt(args, at);
  bool currentFolder = false;
  const std::string folder = descriptorAt(args, at, &currentFolder);
  if (folder.empty()) return {};
  // A call relative to that descriptor: the path beside it, when there is one.
  if (args.substr(at, 3) == ", \"") {
    // Skips the comma and the blank, since quotedAt must start on the opening quote.
    at += 2;
    const std::string relative = quotedAt(args, at);
    if (!relative.empty()) {
      // With 3</w/d>, "a.txt" gives /w/d/a.txt, but an absolute path ignores the descriptor, and
      // one beside AT_FDCWD stays as the program wrote it.
      if (currentFolder || relative.front() == '/') return relative;
      return folder + "/" + relative;
    }
  }
  // Also reached when the string beside the descriptor is empty: the call then works on the
  // descriptor itself.
  return folder;
}

// The letter of the C escape strace writes for `c` ('n' for a line break), or 0.
char cEscapeOf(char c) {
  switch (c) {
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

}  // namespace

std::vector<TracedCall> parseTrace(const std::string& trace) {
  std::vector<TracedCall> calls;
  std::map<std::pair<long, std::string>, int> counted;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t at = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    if (at == 0 || at >= line.size() || line[at] != ' ') continue;
    const long thread = std::stol(line.substr(0, at));
    // strace pads the thread id to one width.
    std::size_t nameStart = at;
    while (nameStart < line.size() && line[nameStart] == ' ') ++nameStart;
    std::size_t nameEnd = nameStart;
    while (nameEnd < line.size() && (std::isalnum(static_cast<unsigned char>(line[nameEnd])) || line[nameEnd] == '_'))
      ++nameEnd;
    // "<... name resumed>", "+++ exited ...", "--- SIGCHLD ..." are no entries.
    if (nameEnd == nameStart || nameEnd >= line.size() || line[nameEnd] != '(') continue;
    TracedCall call;
    call.thread = thread;
    call.name = line.substr(nameStart, nameEnd - nameStart);
    // A new map entry starts at 0, so the first call gets 1. Threads 12, 13, 12 each entering
    // openat in turn get 1, 1, 2.
    call.occurrence = ++counted[{thread, call.name}];
    call.path = pathOfCall(std::string_view(line).substr(nameEnd + 1));
    call.line = line.substr(nameStart);
    calls.push_back(std::move(call));
  }
  return calls;
}

std::string straceQuoted(std::string_view text) {
  std::string quoted;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (const char named = cEscapeOf(c); named != 0) {
      quoted += '\\';
      quoted += named;
    } else if (byte >= 0x20 && byte < 0x7f) {
      quoted += c;
    } else {
      // Room for the backslash, three digits and the terminating null.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      quoted += escape;
    }
  }
  return quoted;
}

std::string readableTraceLine(std::string_view line) {
  std::string readable;
  for (std::size_t at = 0; at < line.size(); ++at) {
    // A first digit of at most 3 keeps the value within one byte: \345 is 3 * 64 + 4 * 8 + 5 =
    // 229, or 0xE5.
    if (line[at] == '\\' && at + 3 < line.size() && line[at + 1] >= '0' && line[at + 1] <= '3' &&
        std::isdigit(static_cast<unsigned char>(line[at + 2])) &&
        std::isdigit(static_cast<unsigned char>(line[at + 3]))) {
      readable += static_cast<char>((line[at + 1] - '0') * 64 + (line[at + 2] - '0') * 8 + (line[at + 3] - '0'));
      at += 3;
    } else {
      readable += line[at];
    }
  }
  return readable;
}

std::vector<TracedCall> callsOnPath(const std::vector<TracedCall>& calls, std::string_view pathPart,
                                    const std::function<bool(const TracedCall&)>& startsAfter,
                                    const std::function<bool(const TracedCall&)>& endsAt) {
  std::vector<TracedCall> found;
  if (calls.empty()) return found;
  const long main = calls.front().thread;
  bool started = !startsAfter;
  for (const TracedCall& call : calls) {
    if (call.thread != main) continue;
    if (!started) {
      // The call that matches only opens the range and is not part of the result; nor is the one
      // that `endsAt` matches.
      started = startsAfter(call);
      continue;
    }
    if (endsAt && endsAt(call)) break;
    if (call.path.find(pathPart) != std::string::npos) found.push_back(call);
  }
  return found;
}

int callsNamedUpTo(const std::vector<TracedCall>& calls, const TracedCall& call, const std::string& name) {
  int made = 0;
  for (const TracedCall& earlier : calls) {
    if (earlier.thread != call.thread) continue;
    // Counting comes before the check for `call`, so `call` itself is included when it bears
    // `name`.
    if (earlier.name == name) ++made;
    if (earlier.name == call.name && earlier.occurrence == call.occurrence) return made;
  }
  return 0;
}

int mostCallsOfOtherThreads(const std::vector<TracedCall>& calls, const std::string& name) {
  int most = 0;
  for (const TracedCall& call : calls) {
    // Occurrences rise by one per call, so the highest one is a thread's total. Threads with 3 and
    // 5 calls give 5, not 8.
    if (call.thread != calls.front().thread && call.name == name && call.occurrence > most) most = call.occurrence;
  }
  return most;
}

}  // namespace qinghe::testing
