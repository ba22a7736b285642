#include "papers/paper_format.h"

#include <cstdio>

namespace qinghe {

std::string paperFileName(const std::tm& localTime, int sequence) {
  // Wide enough for any int in every field, so nothing is ever cut off.
  char name[128];
  int length = std::snprintf(name, sizeof name, "%d-%02d-%02d-%02d-%02d-%02d", localTime.tm_year + 1900,
                             localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                             localTime.tm_sec);
  if (sequence > 1) {
    length += std::snprintf(name + length, sizeof name - static_cast<std::size_t>(length), "-%d", sequence);
  }
  return std::string(name, static_cast<std::size_t>(length)) + std::string(PAPER_FILE_SUFFIX);
}

bool isPaperFileName(std::string_view name) {
  return name.size() > PAPER_FILE_SUFFIX.size() && name.ends_with(PAPER_FILE_SUFFIX);
}

std::string formatPaper(const std::vector<std::string>& questions, std::string_view lineBreak) {
  std::string content;
  std::size_t bytes = 0;
  for (const std::string& question : questions) bytes += question.size() + 2 * lineBreak.size() + 4;
  content.reserve(bytes);
  for (std::size_t i = 0; i < questions.size(); ++i) {
    if (i > 0) content.append(lineBreak).append(lineBreak);
    content += std::to_string(i + 1);
    content += ". ";
    content += questions[i];
  }
  return content;
}

std::optional<std::string_view> questionTextOfLine(std::string_view line) {
  // An editor that saves a paper back may put a byte-order mark before its
  // first line, or leave a carriage return the line split did not take (a
  // last line ending in CR, line breaks converted twice into CR CR LF). No
  // question text holds either, so neither may hide a question.
  if (line.starts_with(UTF8_BYTE_ORDER_MARK)) line.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] < '0' || line[0] > '9') return std::nullopt;
  const std::size_t dotPos = line.find('.');
  // The byte after the full stop (written as a blank) is passed over whatever it
  // is; at least one byte of text must follow it.
  if (dotPos == std::string_view::npos || dotPos + 2 >= line.size()) return std::nullopt;
  return line.substr(dotPos + 2);
}

}  // namespace qinghe
