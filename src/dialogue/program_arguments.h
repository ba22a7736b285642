#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "content/content_options.h"
#include "data_folder/data_folder.h"

namespace qinghe {

/// What the words after the program's name ask for.
enum class ProgramRequest {
  Run,      ///< no words but data-folder and content options: the dialogue
  Help,     ///< -h or --help: the usage on standard output, nothing touched
  Version,  ///< --version: the version on standard output
  Bad,      ///< anything else: a message on standard error, exit status 2
};

/// Reads the words after the program's name. A data-folder option (see
/// data_folder.h) may stand beside any request and goes into *folder; the
/// content options (--whole-steps, --max-result N, --operations OPS,
/// --rational-answers, --degrees; a value also as --max-result=N), each at
/// most once, go into *options, for every paper of the run. For Bad,
/// *problem says what is wrong (the first word not understood, a value that
/// is no value of its option), one line without a line break.
ProgramRequest parseProgramArguments(const std::vector<std::string>& words, DataFolderChoice* folder,
                                     ContentOptions* options, std::string* problem);

/// The usage shown for --help, lines ending in line breaks.
std::string programUsage();

/// "qinghe VERSION" and a line break.
std::string programVersion();

}  // namespace qinghe
