/*
 * Keeps a small text record for a paper, in a file named by the hash of the paper's questions.
 * Writing goes from PaperRecord through formatPaperRecord to writeRecordFile, which stages a
 * temporary file and then publishes it; reading goes through readRecordFile to parsePaperRecord.
 * Both directions build the path from the same questions, so a change to their text or order leads
 * to a different record. A missing or unusable record reads as success without a record, while
 * other read failures are passed to the caller.
 */
#include "content/paper_record.h"

#include <cstdio>

#include "platform/digest.h"
#include "platform/temporary_files.h"
#include "text/decimal_number.h"

namespace qinghe {

namespace {

constexpr std::string_view MAGIC = "qinghe-paper-record 1";
// Temporary files of records being written start with ".paper-record".
constexpr std::string_view TEMPORARY_STEM = "paper-record";
// A record holds a few short lines; a larger file of a record's name is none.
constexpr std::size_t MAX_RECORD_BYTES = 4096;

std::string recordsFolderOf(const std::string& folder) { return folder + "/" + std::string(PAPER_RECORDS_FOLDER); }

// Accepts just the form paperRecordKey produces; upper-case digits are refused, so that one key
// has one spelling.
bool isKey(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string paperRecordKey(const std::vector<std::string>& questions) {
  std::string text;
  for (const std::string& question : questions) {
    text += question;
    // The line break marks where a question ends: without it the lists "1+2", "3" and "1+23" would
    // give the same key.
    text += '\n';
  }
  std::string hex;
  for (const unsigned char byte : platform::sha256(text)) {
    // Two digits and the terminating zero. The padding in %02x keeps each byte at two digits, 10
    // becoming "0a", so that the key is always 64 long.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

std::string paperCode(const std::vector<std::string>& questions) {
  std::string code = paperRecordKey(questions).substr(0, 6);
  for (char& c : code) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return code;
}

// Entries at their default are left out, and parsePaperRecord starts from the same defaults, so a
// record without options or set is the first line alone.
std::string formatPaperRecord(const PaperRecord& record) {
  std::string text = std::string(MAGIC) + "\n";
  const ContentOptions& options = record.options;
  if (options.wholeSteps) text += "whole-steps\n";
  // Tests for a value, not for a nonzero one: a limit of 0 is written as "max-result 0".
  if (options.maxResult) text += "max-result " + std::to_string(*options.maxResult) + "\n";
  if (!options.operations.empty()) text += "operations " + options.operations + "\n";
  if (options.rationalAnswers) text += "rational-answers\n";
  if (options.degrees) text += "degrees\n";
  if (!record.set.empty()) text += "set " + record.set + "\n";
  if (record.version != 0) text += std::string("version ") + record.version + "\n";
  if (record.versions != 0) text += "versions " + std::to_string(record.versions) + "\n";
  return text;
}

std::optional<PaperRecord> parsePaperRecord(std::string_view text) {
  PaperRecord record;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // For a last line without a line break `end` is npos; substr then takes the rest, and the next
    // line empties the text to end the loop.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      if (line != MAGIC) return std::nullopt;
      first = false;
      continue;
    }
    // The value is everything after the first blank. An entry without a blank has an empty value,
    // so a bare "operations" is refused by parseOperations.
    const std::size_t blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    const std::string_view value = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    ContentOptions& options = record.options;
    if (word == "whole-steps") {
      options.wholeSteps = true;
    } else if (word == "rational-answers") {
      options.rationalAnswers = true;
    } else if (word == "degrees") {
      options.degrees = true;
    } else if (word == "max-result") {
      options.maxResult = parseMaxResult(value);
      // A bad value of a known entry discards the whole record, rather than leaving a paper with
      // only part of its options. When an entry is repeated, the last one counts.
      if (!options.maxResult) return std::nullopt;
    } else if (word == "operations") {
      const std::optional<std::string> operations = parseOperations(value);
      if (!operations) return std::nullopt;
      options.operations = *operations;
    } else if (word == "set") {
      if (!isKey(value)) return std::nullopt;
      record.set = std::string(value);
    } else if (word == "version") {
      // The upper bound is exclusive: 'A' + 26 is the character after 'Z'.
      if (value.size() != 1 || value[0] < 'A' || value[0] >= 'A' + MOST_VERSIONS) return std::nullopt;
      record.version = value[0];
    } else if (word == "versions") {
      // 1 to MOST_VERSIONS, without a leading zero.
      const std::optional<std::uint64_t> versions = decimalNumber(value, 2);
      // value[0] is looked at only after a number was read. "3" and "26" pass; "0", "03" and "27"
      // do not.
      if (!versions || value[0] == '0' || *versions > MOST_VERSIONS) return std::nullopt;
      record.versions = static_cast<int>(*versions);
    }
  }
  // Still set only when the text was empty, as any first line either clears it or ends the
  // reading.
  if (first) return std::nullopt;
  return record;
}

platform::Status writePaperRecord(platform::FileSystem& fs, const std::string& folder,
                                  const std::vector<std::string>& questions, const PaperRecord& record) {
  const std::string records = recordsFolderOf(folder);
  if (!fs.directoryExists(records)) {
    // Another session may make it at the same moment; either one will do.
    if (const platform::Status made = fs.createDirectory(records); !made.ok() && !fs.directoryExists(records)) {
      // The folder is still missing after the second look, so the creation's own failure is the
      // one to report.
      return made;
    }
  }
  return writeRecordFile(fs, records + "/" + paperRecordKey(questions), TEMPORARY_STEM, formatPaperRecord(record));
}

platform::Status readPaperRecord(platform::FileSystem& fs, const std::string& folder,
                                 const std::vector<std::string>& questions, std::optional<PaperRecord>* record) {
  // Cleared before reading, so that a failure cannot leave the caller with the record of an
  // earlier paper.
  record->reset();
  std::string text;
  bool present = false;
  const platform::Status read =
      readRecordFile(fs, recordsFolderOf(folder) + "/" + paperRecordKey(questions), MAX_RECORD_BYTES, &text, &present);
  // A file that does not parse leaves *record empty while the status stays a success.
  if (read.ok() && present) *record = parsePaperRecord(text);
  return read;
}

platform::Status readRecordFile(platform::FileSystem& fs, const std::string& path, std::size_t limit, std::string* text,
                                bool* present) {
  *present = false;
  const platform::Status read = fs.readRegularFile(path, limit, text);
  // Splits the outcomes in three: text was read, nothing usable is there (success with *present
  // false), or a failure the caller must see.
  switch (read.kind()) {
    case platform::ErrorKind::None: *present = true; return {};
    // No file, or something there that is none.
    case platform::ErrorKind::NotFound:
    case platform::ErrorKind::NotRegularFile:
    case platform::ErrorKind::TooLarge: return {};
    default: return read;
  }
}

platform::Status writeRecordFile(platform::FileSystem& fs, const std::string& path, std::string_view stem,
                                 std::string_view text) {
  platform::StagedFile staged;
  // Staged in the folder of `path` itself. When staging fails, the function returns before
  // publishing, so an older record keeps its place.
  if (const platform::Status status =
          platform::StagedFile::stage(fs, platform::folderOf(path), stem, text, platform::FileAccess::Default,
                                      platform::Durability::Flushed, &staged);
      !status.ok()) {
    return status;
  }
  return staged.publishReplacing(path);
}

void removeAbandonedRecordFiles(platform::FileSystem& fs, const std::string& folder) {
  const std::string records = recordsFolderOf(folder);
  // Uses the stem that writePaperRecord stages under; the two must stay the same for leftovers to
  // be found. Without a records folder there is nothing to do.
  if (fs.directoryExists(records)) platform::removeAbandonedTemporaryFiles(fs, records, TEMPORARY_STEM);
}

}  // namespace qinghe
