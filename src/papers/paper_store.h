#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "papers/question_set.h"

namespace qinghe {

/// True when `path` names a directory that can be opened for listing.
bool directoryExists(const std::string& path);

/// Creates the one directory `path` (no parents); false when that failed.
bool createDirectory(const std::string& path);

/// Names of all entries of `path` but "." and "..", in the order the platform
/// lists them; empty when the directory cannot be opened.
std::vector<std::string> getFilesInDirectory(const std::string& path);

/// Clears `into`, then adds every question of every paper file directly in the
/// folder `folder`. A missing folder or an unreadable file adds nothing.
void loadUserQuestions(const std::string& folder, QuestionSet& into);

/// Writes `questions` as a new paper file in `folder`, named from `localTime`,
/// never replacing an existing file. Returns true and sets *savedPath to the
/// path written (folder + "/" + name); returns false and leaves no file behind
/// when the paper could not be written completely.
bool savePaper(const std::string& folder, const std::tm& localTime, const std::vector<std::string>& questions,
               std::string* savedPath);

}  // namespace qinghe
