/*
 * Turns a record of recent saves into bytes and back. The parser settles the size, the first line
 * and the closing line before it walks the names between them. The writer checks nothing and
 * relies on its caller for a valid token and names.
 */
#include "formats/recent_papers_format.h"

#include <charconv>

#include "formats/paper_format.h"

namespace qinghe {

bool parseRecentPapers(std::string_view content, RecentPapers* recent) {
  *recent = RecentPapers{};
  if (content.size() > RECENT_PAPERS_LIMIT) return false;
  const std::size_t blank = content.find(' ');
  const std::size_t firstEnd = content.find('\n');
  if (blank == std::string_view::npos || firstEnd == std::string_view::npos || blank == 0 || blank > firstEnd) {
    return false;
  }
  recent->token = content.substr(0, blank);
  const char* digits = content.data() + blank + 1;
  // An unsigned count takes no blank or sign here; an empty or overflowing one sets error, and
  // "12x" stops short of the LF.
  const auto [end, error] = std::from_chars(digits, content.data() + firstEnd, recent->count);
  if (error != std::errc() || end != content.data() + firstEnd) return false;
  // The last line says the record is whole.
  if (!content.ends_with(RECENT_PAPERS_END) || content.size() < firstEnd + 1 + RECENT_PAPERS_END.size()) return false;
  const std::size_t namesEnd = content.size() - RECENT_PAPERS_END.size();
  for (std::size_t at = firstEnd + 1; at < namesEnd;) {
    const std::size_t lineEnd = content.find('\n', at);
    // A name run together with the closing line, as in "x.txtend", has its LF past namesEnd.
    if (lineEnd == std::string_view::npos || lineEnd >= namesEnd) return false;
    const std::string_view name = content.substr(at, lineEnd - at);
    if (!isPaperFileName(name) || name.find('/') != std::string_view::npos) return false;
    recent->names.emplace_back(name);
    at = lineEnd + 1;
  }
  // A count of 100 with 64 names passes; 2 with 3 names does not.
  return recent->names.size() <= recent->count;
}

std::string formatRecentPapers(const RecentPapers& recent) {
  std::string content = recent.token + " " + std::to_string(recent.count) + "\n";
  for (const std::string& name : recent.names) content.append(name).append("\n");
  content.append(RECENT_PAPERS_END);
  return content;
}

}  // namespace qinghe
