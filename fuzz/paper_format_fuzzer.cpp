// Fuzzes the paper file format on its own: line splitting (whole and in blocks,
// as the file reader does it), the question text of a line, and the round trip
// from questions to file bytes and back; and the record of recent saves and
// the record beside a paper: a record the reader takes reads back the same
// once written again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "content/paper_record.h"
#include "formats/paper_format.h"
#include "formats/recent_papers_format.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "paper format invariant broken: %s\n", what);
  std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string> splitWhole(std::string_view content) {
  std::vector<std::string> lines;
  qinghe::splitPaperLines(content, true, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// Feeds `content` through splitPaperLines in blocks of `block` bytes, keeping
// the unfinished line at the front of the buffer the way the file reader does.
std::vector<std::string> splitInBlocks(std::string_view content, std::size_t block) {
  std::vector<std::string> lines;
  const auto onLine = [&lines](std::string_view line) { lines.emplace_back(line); };
  std::string buffer;
  std::size_t offset = 0;
  while (offset < content.size()) {
    const std::size_t take = std::min(block, content.size() - offset);
    buffer.append(content.substr(offset, take));
    offset += take;
    const std::size_t used = qinghe::splitPaperLines(buffer, false, onLine);
    check(used <= buffer.size(), "consumed more than the buffer");
    check(used == 0 || buffer[used - 1] == '\n', "a partial split does not end after a line feed");
    check(buffer.find('\n', used) == std::string::npos, "a partial split left a whole line behind");
    buffer.erase(0, used);
  }
  check(qinghe::splitPaperLines(buffer, true, onLine) == buffer.size(), "the final split did not take everything");
  return lines;
}

void checkLine(std::string_view whole) {
  check(whole.find('\n') == std::string_view::npos, "a line holds a line feed");
  const std::optional<std::string_view> text = qinghe::questionTextOfLine(whole);
  // A byte-order mark first and carriage returns last are passed over.
  std::string_view line = whole;
  if (line.starts_with(qinghe::UTF8_BYTE_ORDER_MARK)) line.remove_prefix(qinghe::UTF8_BYTE_ORDER_MARK.size());
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t dot = line.find('.');
  const bool numbered = !line.empty() && isDigit(line[0]) && dot != std::string_view::npos && dot + 2 < line.size();
  check(text.has_value() == numbered, "questionTextOfLine accepts the wrong lines");
  if (text) {
    check(*text == line.substr(dot + 2), "the question text is not the rest after the first full stop");
    check(text->data() == line.data() + dot + 2, "the question text does not point into the line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> lines = splitWhole(content);
  for (const std::string& line : lines) checkLine(line);
  const std::size_t block = size == 0 ? 1 : static_cast<std::size_t>(data[0] % 17) + 1;
  check(splitInBlocks(content, block) == lines, "splitting in blocks differs from splitting the whole");

  // Every line of the input that can be a question text, written as a paper,
  // must read back as exactly those texts in that order.
  std::vector<std::string> questions;
  for (const std::string& line : lines) {
    if (!line.empty() && line.find('\r') == std::string::npos) questions.push_back(line);
  }
  const std::string paper = qinghe::formatPaper(questions);
  check(paper.empty() || paper.back() != '\n', "a paper ends with a line break");
  std::vector<std::string> readBack;
  for (const std::string& line : splitWhole(paper)) {
    if (const std::optional<std::string_view> text = qinghe::questionTextOfLine(line)) readBack.emplace_back(*text);
  }
  check(readBack == questions, "a paper does not read back as its questions");

  check(qinghe::isPaperFileName(content) ==
            (content.size() > qinghe::PAPER_FILE_SUFFIX.size() && content.ends_with(qinghe::PAPER_FILE_SUFFIX)),
        "isPaperFileName");

  qinghe::RecentPapers recent;
  if (qinghe::parseRecentPapers(content, &recent)) {
    check(recent.names.size() <= recent.count, "a record holds more names than saves");
    for (const std::string& name : recent.names) {
      check(qinghe::isPaperFileName(name) && name.find('/') == std::string::npos, "a record names no paper");
    }
    qinghe::RecentPapers again;
    check(qinghe::parseRecentPapers(qinghe::formatRecentPapers(recent), &again) && again == recent,
          "a record written again does not read back the same");
  }

  if (const std::optional<qinghe::PaperRecord> record = qinghe::parsePaperRecord(content)) {
    check(qinghe::parsePaperRecord(qinghe::formatPaperRecord(*record)) == record,
          "a paper's record written again does not read back the same");
  }
  return 0;
}
