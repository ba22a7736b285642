/*
 * Checks a paper's layout while extracting its questions, and lists a folder without its record of
 * recent saves. The parser walks from one numbered line to the next and stops at the first
 * problem, so a caller must look at *problem before relying on the number of texts.
 */
#include "support/paper_files.h"

#include "papers/paper_store.h"
#include "support/temp_dir.h"

namespace qinghe::testing {

std::vector<std::string> questionsOfPaper(const std::string& content, std::string* problem) {
  std::vector<std::string> texts;
  problem->clear();
  if (content.empty()) {
    *problem = "the paper is empty";
    return texts;
  }
  if (content.find('\r') != std::string::npos) {
    *problem = "a carriage return";
    return texts;
  }
  std::size_t start = 0;
  for (int number = 1;; ++number) {
    const std::size_t end = content.find('\n', start);
    const std::string line = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The prefix grows with the number: three characters for "9. ", four for "10. ".
    const std::string prefix = std::to_string(number) + ". ";
    // The minimum keeps substr from throwing on a line shorter than the prefix.
    const std::string text = line.substr(std::min(prefix.size(), line.size()));
    if (line.compare(0, prefix.size(), prefix) != 0) {
      *problem = "the line of question " + std::to_string(number) + " is \"" + line + "\"";
    } else if (text.empty() || text.front() == ' ' || text.back() == ' ') {
      *problem = "question " + std::to_string(number) + " is \"" + text + "\"";
    } else {
      texts.push_back(text);
    }
    if (!problem->empty() || end == std::string::npos) return texts;
    // This test also keeps the index end + 1 below within the content.
    if (end + 1 == content.size() || end + 2 == content.size()) {
      *problem = "the paper ends with a line break";
    } else if (content[end + 1] != '\n') {
      *problem = "no empty line after question " + std::to_string(number);
    }
    if (!problem->empty()) return texts;
    // Skips both line feeds: in "1. 3+4\n\n2. 5*6" end is 6, so the next question starts at 8.
    start = end + 2;
  }
}

std::vector<std::string> paperFolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names = entryNames(folder);
  std::erase(names, std::string(RECENT_PAPERS_FILE));
  return names;
}

std::map<std::string, std::string> paperFolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents = folderContents(folder);
  contents.erase(RECENT_PAPERS_FILE);
  return contents;
}

}  // namespace qinghe::testing
