#pragma once

#include <string>
#include <string_view>

#include "content/content_options.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe::web {

/// What a teacher chose on the desk's form for the last paper: the content
/// options, how many versions and the layout of a 小学 paper's page. The next desk page starts from them, on
/// every server of the data folder, since they are kept in the teacher's
/// folder (DESK_CHOICES_FILE) and not in a server's memory. The file is the
/// text of a paper's record (content/paper_record.h) holding the options and
/// `versions N`, so that one format says what options are, and the line
/// `room-to-work` when the pages leave room to work (a record's reader passes
/// over a line it does not know).
struct DeskChoices {
  ContentOptions options;
  /// From 1 to MOST_VERSIONS.
  int versions = 1;
  /// The pages of a 小学 paper leave room below each question to work it out.
  bool roomToWork = false;

  bool operator==(const DeskChoices&) const = default;
};

/// The file in a teacher's folder. Its name is no paper's name, so the
/// history and the list of papers pass it over.
inline constexpr std::string_view DESK_CHOICES_FILE = ".web-choices";

/// The file's text.
std::string formatDeskChoices(const DeskChoices& choices);

/// Reads the file's text; the defaults for any text that is no record of
/// choices (another program's file, a cut-off write), so that a bad file never
/// keeps a teacher from the desk.
DeskChoices parseDeskChoices(std::string_view text);

/// Reads the choices of the teacher whose folder is `folder` into *choices:
/// the defaults when there is no file or it holds none. Fails only when a file
/// is there and cannot be read; *choices then holds the defaults.
platform::Status readDeskChoices(platform::FileSystem& fs, const std::string& folder, DeskChoices* choices);

/// Writes `choices` into `folder`: whole under a temporary name, synced, then
/// in place of the file before, so that a reader sees the old choices or the
/// new ones and never a part.
platform::Status writeDeskChoices(platform::FileSystem& fs, const std::string& folder, const DeskChoices& choices);

/// Removes from `folder` the temporary files that writes of choices cut off
/// (a server ended in the middle) left behind. Failures are not reported: a
/// file left behind goes at a later pass.
void removeAbandonedDeskChoicesFiles(platform::FileSystem& fs, const std::string& folder);

}  // namespace qinghe::web
