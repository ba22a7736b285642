#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace qinghe::testing {

/// What one teacher's folder holds, read the way a teacher would check it: the
/// paper files ("*.txt", longer than ".txt"), their questions by the paper
/// line rule (a line that begins with an ASCII digit; the text after its
/// first ". "), and every other entry.
struct FolderAudit {
  /// Paper file name -> its bytes.
  std::map<std::string, std::string> papers;
  /// Every entry that is no paper file, but the record of recent saves.
  std::set<std::string> others;
  /// Whether the folder holds its record of recent saves.
  bool hasRecord = false;
  /// Question lines over all papers.
  std::size_t questions = 0;
  /// Each text met more than once (in one paper or in two) -> how many times.
  std::map<std::string, int> repeated;
  /// Papers that are not whole: "NAME: what is wrong".
  std::vector<std::string> brokenPapers;

  /// Question lines beyond the first of each text: 0 when no question repeats.
  std::size_t repeats() const;
  /// A one-line summary for the test's log.
  std::string summary() const;
};

/// Reads `folder` (which must exist). A paper is whole when it holds 10 to 30
/// questions numbered from 1 ("1. text"), one empty line between two, no line
/// break after the last.
FolderAudit auditFolder(const std::filesystem::path& folder);

/// The paths the program reported, in order, from its "题目已保存到: PATH" lines.
std::vector<std::string> reportedPapers(const std::string& output);

/// `err` without the lines that tell of waiting for the folder's lock or of
/// breaking an abandoned one, which sessions saving at once may write.
std::string withoutLockNotices(const std::string& err);

/// Checks that every one of several sessions of one teacher ended cleanly (in
/// time, exit status 0, nothing on standard error but lock notices) and reported
/// `papersPerSession` saved papers; returns all the reported paths. `label`
/// names session i in the failure messages.
std::vector<std::string> expectCleanSessions(const std::vector<ProgramResult>& results, int papersPerSession,
                                             const std::function<std::string(std::size_t)>& label);

/// The process id a lock's owner line names ("HOST PID TOKEN\n"), or -1 when
/// `content` has another form.
long lockHolderPid(const std::string& content);

/// True when `name` is a temporary file of a save (".NAME.tmp").
bool isTemporaryFileName(const std::string& name);

}  // namespace qinghe::testing
