#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace qinghe {

// The data folder: where a program of 青禾 finds the account table and the
// teachers' folders. Every program chooses it by the same rule, once, before
// it touches a file: the folder of its command-line option, else the one that
// the environment variable QINGHE_FOLDER names, else the working folder it was
// started in. The chosen folder becomes the working folder, so that all paths
// of the programs stay relative to it.

/// The environment variable that names the data folder when no option does.
inline constexpr const char* DATA_FOLDER_VARIABLE = "QINGHE_FOLDER";

/// The name of the data folder that --documents-folder means, in the user's
/// Documents folder.
inline constexpr const char* DOCUMENTS_DATA_FOLDER_NAME = "青禾";

/// The data folder a command line asks for.
struct DataFolderChoice {
  enum class Source {
    None,       ///< no option: QINGHE_FOLDER, else the working folder
    Option,     ///< --folder DIR: `folder`
    Documents,  ///< --documents-folder: 青禾 in the Documents folder of whoever runs the program
  };
  Source source = Source::None;
  std::string folder;
};

/// How readDataFolderOption went.
enum class DataFolderOptionRead {
  NotThisOption,  ///< args[*index] is no data-folder option; nothing changed
  Taken,          ///< stored in *choice; *index is on the option's last word
  Bad,            ///< *problem says why: no or an empty folder, a second data-folder option
};

/// Reads the data-folder option at args[*index], if it is one: "--folder DIR",
/// "--folder=DIR" or "--documents-folder". For the option loops of the
/// programs, so that all of them take the same words.
DataFolderOptionRead readDataFolderOption(const std::vector<std::string>& args, std::size_t* index,
                                          DataFolderChoice* choice, std::string* problem);

/// The lines of --help about the data folder, each ending in a line break, laid
/// out as the programs' own option lines: two blanks, the option, its words
/// from the 24th column on (a Chinese character is two columns wide).
std::string_view dataFolderUsage();

/// Which step of entering the data folder failed.
enum class DataFolderStep {
  Documents,  ///< the user's Documents folder was not found
  Variable,   ///< QINGHE_FOLDER is set but empty
  NameTaken,  ///< a file, no folder, has the data folder's name
  Folder,     ///< the folder could not be made or entered
};

/// Where entering the data folder stopped: the step, and the folder as it was
/// named (empty before it is known).
struct DataFolderFailure {
  DataFolderStep step = DataFolderStep::Folder;
  std::string folder;
};

/// Makes the data folder that `choice` (or else QINGHE_FOLDER) names the
/// working folder; without either the working folder stays. A missing data
/// folder is created, its last name only: a missing parent is an error, so
/// that a mistyped drive or share never turns into a new, empty folder. A set
/// but empty QINGHE_FOLDER is refused rather than read as the working folder.
/// On failure the working folder is unchanged, *failure says where it stopped
/// and the status why (the OS's failure; for an empty QINGHE_FOLDER one of
/// kind NotFound that names the variable).
platform::Status enterDataFolder(const DataFolderChoice& choice, DataFolderFailure* failure);

}  // namespace qinghe
