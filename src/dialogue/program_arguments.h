#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data_folder/data_folder.h"

namespace qinghe {

/// What the words after the program's name ask for.
enum class ProgramRequest {
  Run,      ///< no words but a data-folder option: the dialogue
  Help,     ///< -h or --help: the usage on standard output, nothing touched
  Version,  ///< --version: the version on standard output
  Bad,      ///< anything else: a message on standard error, exit status 2
};

/// Reads the words after the program's name. A data-folder option (see
/// data_folder.h) may stand beside any request and goes into *folder; for
/// Bad, *problem says what is wrong (the first word not understood, say), one
/// line without a line break.
ProgramRequest parseProgramArguments(const std::vector<std::string>& words, DataFolderChoice* folder,
                                     std::string* problem);

/// The usage shown for --help, lines ending in line breaks.
std::string programUsage();

/// "qinghe VERSION" and a line break.
std::string programVersion();

}  // namespace qinghe
