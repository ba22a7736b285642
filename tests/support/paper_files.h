#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qinghe::testing {

/// The question texts of a paper file, read strictly as a teacher expects the
/// paper: "1. text", an empty line, "2. text", ... numbered from 1, line feeds
/// only, no line break after the last question, and no text that is empty or
/// has a blank at either end. When the content is not of that form, *problem
/// says where (else it is emptied) and the texts read up to there are returned.
std::vector<std::string> questionsOfPaper(const std::string& content, std::string* problem);

/// entryNames() and folderContents() of a teacher's folder without the
/// folder's record of recent saves, which every save rewrites.
std::vector<std::string> paperFolderEntries(const std::filesystem::path& folder);
std::map<std::string, std::string> paperFolderContents(const std::filesystem::path& folder);

}  // namespace qinghe::testing
