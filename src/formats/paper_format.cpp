#include "formats/paper_format.h"

#include <cstdio>

namespace qinghe {

std::string paperFileName(const std::tm& localTime, int sequence) {
  // Wide enough for any int in every field, so nothing is ever cut off.
  char name[128];
  int length =
      std::snprintf(name, sizeof name, "%d-%02d-%02d-%02d-%02d-%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
                    localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
  if (sequence > 1) {
    length += std::snprintf(name + length, sizeof name - static_cast<std::size_t>(length), "-%d", sequence);
  }
  return std::string(name, static_cast<std::size_t>(length)) + std::string(PAPER_FILE_SUFFIX);
}

bool isPaperFileName(std::string_view name) {
  return name.size() > PAPER_FILE_SUFFIX.size() && name.ends_with(PAPER_FILE_SUFFIX);
}

namespace {

// Reads the decimal digits at the front of *text (at most 9, so no overflow)
// into *value and drops them from *text; false when there are none.
bool takeNumber(std::string_view* text, std::size_t minDigits, std::size_t maxDigits, int* value) {
  std::size_t digits = 0;
  int number = 0;
  while (digits < text->size() && digits < maxDigits && (*text)[digits] >= '0' && (*text)[digits] <= '9') {
    number = number * 10 + ((*text)[digits] - '0');
    ++digits;
  }
  if (digits < minDigits || (digits < text->size() && (*text)[digits] >= '0' && (*text)[digits] <= '9')) return false;
  text->remove_prefix(digits);
  *value = number;
  return true;
}

bool takeDash(std::string_view* text) {
  if (text->empty() || text->front() != '-') return false;
  text->remove_prefix(1);
  return true;
}

}  // namespace

std::optional<PaperTime> paperTimeOfFileName(std::string_view name) {
  if (!name.ends_with(PAPER_FILE_SUFFIX)) return std::nullopt;
  name.remove_suffix(PAPER_FILE_SUFFIX.size());
  PaperTime time;
  if (!takeNumber(&name, 4, 9, &time.year) || !takeDash(&name) || !takeNumber(&name, 2, 2, &time.month) ||
      !takeDash(&name) || !takeNumber(&name, 2, 2, &time.day) || !takeDash(&name) ||
      !takeNumber(&name, 2, 2, &time.hour) || !takeDash(&name) || !takeNumber(&name, 2, 2, &time.minute) ||
      !takeDash(&name) || !takeNumber(&name, 2, 2, &time.second)) {
    return std::nullopt;
  }
  if (!name.empty()) {
    if (!takeDash(&name) || name.empty() || name.front() == '0' || !takeNumber(&name, 1, 9, &time.sequence) ||
        !name.empty() || time.sequence < 2) {
      return std::nullopt;
    }
  }
  // A leap second (60) can stand in a broken-down time.
  if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour > 23 || time.minute > 59 ||
      time.second > 60) {
    return std::nullopt;
  }
  return time;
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
