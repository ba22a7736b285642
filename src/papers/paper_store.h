#pragma once

#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "papers/question_set.h"
#include "platform/status.h"

namespace qinghe {

/// True when `path` names a directory that can be opened for listing; the
/// listing is closed again at once.
bool directoryExists(const std::string& path);

/// Creates the one directory `path` (no parents, the platform's default access
/// rights); false when that failed, for instance because the name is taken.
bool createDirectory(const std::string& path);

/// Names of all entries of `path` but "." and "..", in the order the platform
/// lists them; empty when the directory cannot be opened.
std::vector<std::string> getFilesInDirectory(const std::string& path);

/// A paper that could not be read, and why.
struct UnreadablePaper {
  std::string name;
  platform::Status status;
};

/// The names of the paper files of one folder whose questions are in a
/// history already.
using PapersRead = std::unordered_set<std::string>;

/// Adds to `into` the question texts of every paper file directly in `folder`
/// whose name is not in `read` yet, and adds those names to `read`: the papers
/// that other sessions of the same teacher saved since the history was read.
/// Entries that are no paper or cannot be read are recorded too, so that each
/// entry is looked at once. Throws std::bad_alloc when memory runs out.
void readNewPapers(const std::string& folder, QuestionSet& into, PapersRead& read);

/// Clears `into`, then adds the question text of every numbered line of every
/// paper file directly in the folder `folder` (entries named "*.txt", longer
/// than ".txt"). A missing folder, or an entry that cannot be opened or read or
/// is no regular file (a subdirectory, a pipe, a device), adds nothing and is
/// not reported. Throws std::bad_alloc when the history does not fit in memory.
/// Also clears `read` and records there the names of the files read, and
/// removes the temporary files that saves cut off left in the folder (see
/// platform::removeAbandonedTemporaryFiles), from the same listing: it runs at
/// start-up.
void loadUserQuestions(const std::string& folder, QuestionSet& into, PapersRead& read);
/// The same for a caller that reads the folder only once.
void loadUserQuestions(const std::string& folder, QuestionSet& into);

/// Removes the temporary files that saves and folder locks cut off left among
/// `names`, entries of `folder` listed at start-up.
void removeAbandonedPaperFiles(const std::string& folder, const std::vector<std::string>& names);

/// Writes `questions` as a new paper file in `folder`, named from `localTime`.
/// An existing file is never replaced: when the name is taken, the paper gets
/// the next free "...-2.txt", "...-3.txt". The paper is written and synced
/// under a temporary name that does not end in ".txt" and only then linked to
/// its final name, so that at any moment the folder holds either no paper or
/// the whole paper. On success sets *savedPath (when not null) to the path
/// written (folder + "/" + name); on failure (a missing folder, no permission,
/// a full disk) leaves no file behind and says why.
platform::Status savePaper(const std::string& folder, const std::tm& localTime, const std::vector<std::string>& questions,
               std::string* savedPath);

}  // namespace qinghe
