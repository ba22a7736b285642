#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qinghe {

/// What the words after the program's name ask for.
enum class ProgramRequest {
  RUN,      ///< no words: the dialogue
  HELP,     ///< -h or --help: the usage on standard output, nothing touched
  VERSION,  ///< --version: the version on standard output
  BAD,      ///< anything else: a message on standard error, exit status 2
};

/// Reads the words after the program's name; for BAD, *badWord is set to the
/// first word that is not understood.
ProgramRequest parseProgramArguments(const std::vector<std::string>& words, std::string* badWord);

/// The usage shown for --help, lines ending in line breaks.
std::string_view programUsage();

/// "qinghe VERSION" and a line break.
std::string programVersion();

}  // namespace qinghe
