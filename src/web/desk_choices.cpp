/*
 * Keeps a teacher's last desk settings as a small text file in the teacher's own folder.
 * Formatting puts the options and the version count into a paper record, lets the record's
 * formatter write them and appends one line for the page layout. Parsing runs the record parser
 * first and then scans the same text again for that line. The read and write functions wrap these
 * two around the shared record file helpers.
 */
#include "web/desk_choices.h"

#include <optional>

#include "content/paper_record.h"
#include "platform/temporary_files.h"

namespace qinghe::web {

namespace {

// Temporary files of the choices being written start with ".web-choices".
constexpr std::string_view TEMPORARY_STEM = "web-choices";
// The choices are a few short lines; a larger file is none.
constexpr std::size_t MAX_CHOICES_BYTES = 4096;
// The line of the choices that is not part of a paper's record.
constexpr std::string_view ROOM_TO_WORK_LINE = "room-to-work";

std::string choicesPathOf(const std::string& folder) { return folder + "/" + std::string(DESK_CHOICES_FILE); }

}  // namespace

std::string formatDeskChoices(const DeskChoices& choices) {
  PaperRecord record;
  record.options = choices.options;
  record.versions = choices.versions;
  std::string text = formatPaperRecord(record);
  if (choices.roomToWork) text += std::string(ROOM_TO_WORK_LINE) + "\n";
  return text;
}

DeskChoices parseDeskChoices(std::string_view text) {
  DeskChoices choices;
  // Text that is no record gives the defaults, even if it holds the room-to-work line, because the
  // scan below is then not reached.
  const std::optional<PaperRecord> record = parsePaperRecord(text);
  if (!record) return choices;
  choices.options = record->options;
  // A record with a count below 1 leaves the default of 1 standing.
  if (record->versions >= 1) choices.versions = record->versions;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its newline: end is then npos, the line is the whole rest, and the
    // emptied text ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == ROOM_TO_WORK_LINE) choices.roomToWork = true;
  }
  return choices;
}

platform::Status readDeskChoices(platform::FileSystem& fs, const std::string& folder, DeskChoices* choices) {
  *choices = {};
  std::string text;
  bool present = false;
  const platform::Status read = readRecordFile(fs, choicesPathOf(folder), MAX_CHOICES_BYTES, &text, &present);
  if (read.ok() && present) *choices = parseDeskChoices(text);
  return read;
}

platform::Status writeDeskChoices(platform::FileSystem& fs, const std::string& folder, const DeskChoices& choices) {
  return writeRecordFile(fs, choicesPathOf(folder), TEMPORARY_STEM, formatDeskChoices(choices));
}

void removeAbandonedDeskChoicesFiles(platform::FileSystem& fs, const std::string& folder) {
  platform::removeAbandonedTemporaryFiles(fs, folder, TEMPORARY_STEM);
}

}  // namespace qinghe::web
