#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_options.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe {

/// The record beside a paper: what the paper file itself does not say, so
/// that its page and its key follow how it was made. A paper file keeps its
/// exact format; a paper issued with content options, or as one version of a
/// set for a class, gets a record in its teacher's folder, in
/// PAPER_RECORDS_FOLDER under the paper's key (paperRecordKey). The key comes
/// from the questions alone, so the record is found whatever line breaks the
/// file has, and a record may be written before the paper has its name. A
/// copied teacher folder takes its records along. A paper without a record was
/// made with no options, takes its angles in radians and is no version.
///
/// The record is text, one entry per line, LF (CR LF is read too):
///
///     qinghe-paper-record 1
///     whole-steps
///     max-result 100
///     operations +-
///     rational-answers
///     degrees
///     set <the key of the set's first version>
///     version B
///     versions 3
///
/// Only the first line is required. Lines of other words are passed over, so
/// that a later program may add entries that this one does not know.
struct PaperRecord {
  ContentOptions options;
  /// The key of the first version of the set; empty for a paper of no set.
  std::string set;
  /// 'A', 'B', ... for a version of a set; 0 for none.
  char version = 0;
  /// How many versions the set has; 0 for none.
  int versions = 0;

  bool operator==(const PaperRecord&) const = default;
};

/// The folder of records in a teacher's folder. Its name is no paper's name,
/// so the history passes it over.
inline constexpr std::string_view PAPER_RECORDS_FOLDER = ".paper-records";

/// The most versions a set may have: A to Z.
inline constexpr int MOST_VERSIONS = 26;

/// The key of the paper holding `questions` in this order: the SHA-256, in 64
/// lower-case hexadecimal digits, of the texts each followed by "\n".
std::string paperRecordKey(const std::vector<std::string>& questions);

/// The short code a paper and its key carry so that the two can be matched:
/// the first six digits of its key, upper case ("3FA9C2"). Every paper has
/// one, with a record or without.
std::string paperCode(const std::vector<std::string>& questions);

/// The text of `record`, LF line breaks.
std::string formatPaperRecord(const PaperRecord& record);

/// Reads a record's text; nothing when its first line is not the record's, or
/// when a known entry has a value this program cannot take.
std::optional<PaperRecord> parsePaperRecord(std::string_view text);

/// Writes the record of the paper holding `questions` into the teacher's
/// folder `folder`, creating the records folder when it is missing. The text
/// is written whole under a temporary name and synced first, then takes the
/// key's name, in place of an older record of the same paper.
platform::Status writePaperRecord(platform::FileSystem& fs, const std::string& folder,
                                  const std::vector<std::string>& questions, const PaperRecord& record);

/// Reads the record of the paper holding `questions` from the teacher's folder
/// `folder` into *record: nothing when there is none, or when the file there
/// is no record (then the paper counts as one without). Fails only when a
/// file is there and cannot be read.
platform::Status readPaperRecord(platform::FileSystem& fs, const std::string& folder,
                                 const std::vector<std::string>& questions, std::optional<PaperRecord>* record);

/// The two steps below every file of records (a paper's, and the choices a
/// front end remembers in the same text): readRecordFile reads the text of
/// `path`, of at most `limit` bytes, into *text, with *present false (and
/// success) when there is no file there, or something that is none (a folder,
/// a file far too large); it fails only when a file is there and cannot be
/// read. writeRecordFile writes `text` whole under a temporary name of `stem`
/// in `path`'s folder, synced, and then gives it the name `path`, in place of
/// an older file.
platform::Status readRecordFile(platform::FileSystem& fs, const std::string& path, std::size_t limit, std::string* text,
                                bool* present);
platform::Status writeRecordFile(platform::FileSystem& fs, const std::string& path, std::string_view stem,
                                 std::string_view text);

/// Removes the temporary files that writes of records cut off (a program
/// ended in the middle) left in `folder`'s records folder. Failures are not
/// reported: a file left behind goes at a later start.
void removeAbandonedRecordFiles(platform::FileSystem& fs, const std::string& folder);

}  // namespace qinghe
