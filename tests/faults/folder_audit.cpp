/*
 * Reads a teacher's folder and the output of program runs back into plain facts that the fault
 * tests can compare. The audit first sorts the directory entries into papers, the record of recent
 * saves and others, then checks each paper's form and counts question texts over all papers
 * together. The remaining helpers parse what sessions print and what a lock contains; the session
 * check builds on two of them.
 */
#include "faults/folder_audit.h"

#include <gtest/gtest.h>

#include <sstream>

#include "papers/paper_store.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe::testing {

namespace fs = std::filesystem;

namespace {

bool endsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whatever follows the last line feed counts as a line, even when empty: "a\n" gives "a" and "",
// and empty content gives one empty line. A carriage return stays in its line, so a separator of
// "\r" is not empty.
std::vector<std::string> linesOf(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = content.find('\n', start);
    lines.push_back(content.substr(start, feed == std::string::npos ? std::string::npos : feed - start));
    if (feed == std::string::npos) return lines;
    start = feed + 1;
  }
}

// What is wrong with the form of a paper, or "".
std::string paperProblem(const std::vector<std::string>& lines) {
  // With one empty line between two questions, n questions take 2n - 1 lines, which is odd: 10
  // questions take 19. A line break at the end adds an empty last line and makes it 20.
  if (lines.size() % 2 == 0) return "it ends with a line break";
  const std::size_t questions = lines.size() / 2 + 1;
  if (questions < 10 || questions > 30) return std::to_string(questions) + " questions";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Counting from 0, questions stand at even indexes and separators at odd ones.
    if (i % 2 == 1) {
      if (!lines[i].empty()) return "line " + std::to_string(i + 1) + " should be empty";
      continue;
    }
    const std::string number = std::to_string(i / 2 + 1) + ". ";
    // The line must start with its own number and have text after it; index 4, for example, needs
    // "3. " and at least one more character.
    if (lines[i].rfind(number, 0) != 0 || lines[i].size() == number.size()) {
      return "line " + std::to_string(i + 1) + " is not question " + std::to_string(i / 2 + 1);
    }
  }
  return "";
}

}  // namespace

std::size_t FolderAudit::repeats() const {
  std::size_t extra = 0;
  // The first use of a text is no repeat, so a text met 3 times adds 2.
  for (const auto& [text, times] : repeated) extra += static_cast<std::size_t>(times - 1);
  return extra;
}

std::string FolderAudit::summary() const {
  return std::to_string(papers.size()) + " papers, " + std::to_string(questions) + " questions, " +
         std::to_string(repeats()) + " repeats, " + std::to_string(others.size()) + " other entries";
}

// Throws when the folder cannot be opened, since the directory iterator is used without an error
// code. Entries come in no fixed order, but the map sorts the papers by name, so the broken papers
// are listed in a stable order.
FolderAudit auditFolder(const fs::path& folder) {
  FolderAudit audit;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && endsWith(name, ".txt")) {
      audit.papers[name] = readFile(entry.path());
    } else if (name == RECENT_PAPERS_FILE) {
      audit.hasRecord = true;
    } else {
      audit.others.insert(name);
    }
  }
  std::map<std::string, int> seen;
  for (const auto& [name, content] : audit.papers) {
    const std::vector<std::string> lines = linesOf(content);
    const std::string problem = paperProblem(lines);
    if (!problem.empty()) audit.brokenPapers.push_back(name + ": " + problem);
    // Questions are counted in broken papers too, and whatever number they carry, so a fault in
    // form does not hide a repeat.
    for (const std::string& line : lines) {
      if (line.empty() || line[0] < '0' || line[0] > '9') continue;
      const std::size_t stop = line.find(". ");
      if (stop == std::string::npos) continue;
      ++audit.questions;
      // The key leaves out the number and the ". " after it, so "3. 1+2" and "12. 1+2" count as
      // one text met twice.
      ++seen[line.substr(stop + 2)];
    }
  }
  for (const auto& [text, times] : seen) {
    if (times > 1) audit.repeated[text] = times;
  }
  return audit;
}

std::vector<std::string> reportedPapers(const std::string& output) {
  std::vector<std::string> paths;
  for (std::size_t at = output.find(SAVED); at != std::string::npos; at = output.find(SAVED, at)) {
    // Moving past the marker gives the start of the path and also lets the next search go on
    // instead of finding the same marker again.
    at += SAVED.size();
    const std::size_t end = output.find('\n', at);
    paths.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return paths;
}

long lockHolderPid(const std::string& content) {
  std::istringstream fields(content);
  std::string host, token, rest;
  long pid = -1;
  // The empty test must precede back(), which is undefined on an empty string. "h 12 t\n" gives
  // 12; a fourth field, a missing line feed or a process id that is no number gives -1.
  if (content.empty() || !(fields >> host >> pid >> token) || (fields >> rest) || content.back() != '\n') return -1;
  return pid;
}

bool isTemporaryFileName(const std::string& name) {
  return name.size() > 1 && name[0] == '.' && endsWith(name, ".tmp");
}

std::string withoutLockNotices(const std::string& err) {
  std::string kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const bool notice = line.starts_with("另一个会话正在文件夹") || line.find("的锁已无人持有") != std::string::npos;
    // getline drops the line feed, so it is put back; a last line that had none gains one.
    if (!notice) kept += line + "\n";
  }
  return kept;
}

// Uses only non-fatal checks, so one bad session does not keep the later ones from being checked.
// The paths are joined in session order with duplicates kept, which lets a caller notice a paper
// that two sessions both reported.
std::vector<std::string> expectCleanSessions(const std::vector<ProgramResult>& results, int papersPerSession,
                                             const std::function<std::string(std::size_t)>& label) {
  std::vector<std::string> reported;
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(label(i));
    EXPECT_FALSE(results[i].timedOut);
    EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
    EXPECT_EQ(withoutLockNotices(results[i].err), "");
    const std::vector<std::string> paths = reportedPapers(results[i].out);
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(papersPerSession)) << results[i].out;
    reported.insert(reported.end(), paths.begin(), paths.end());
  }
  return reported;
}

}  // namespace qinghe::testing
