#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "papers/paper_store.h"
#include "papers/question_set.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe {

/// The history of one user folder as read at start-up.
struct FolderHistory {
  /// The question texts, inserted in exactly the order a reader going through
  /// the folder's listing one entry at a time, and each file line by line,
  /// inserts them.
  QuestionSet questions;
  /// What the session knows of the folder, for its rereads (readNewPapers):
  /// the papers that count, those to try again, the record of recent saves.
  PapersRead read;
  /// The folder's other entries, in the order the platform listed them: what
  /// the caller may have to clean up.
  std::vector<std::string> others;
  /// Why the folder could not be listed (a missing folder, for one), or OK.
  platform::Status listed;
  /// The paper files that could not be read, in listing order, then those of
  /// the record of recent saves that the listing did not show, as
  /// readPapersNamed reports them: each added the lines read before the
  /// failure, if any.
  std::vector<UnreadablePaper> unreadable;
};

/// How loadHistories spreads its work. The defaults are for the program; tests
/// set the threads to reach every path with small folders.
struct HistoryLoadOptions {
  /// The threads to list and read with, the calling one included, all taken
  /// at once; 0 lets loadHistories choose from the processors, the time the
  /// listings take and the number of files.
  unsigned threads = 0;
  /// Reads one listed paper file in place of the file system's
  /// readRegularFile (of at most MAX_HISTORY_FILE_BYTES) when set; called
  /// from several threads at once. Tests put failures in here. (The few
  /// papers that only the record of recent saves names are read by
  /// readPapersNamed, on the file system.)
  std::function<platform::Status(const std::string& path, std::string* content)> readFile;
};

/// Reads the paper files of every folder in `folders` of `fs` (entries named "*.txt",
/// longer than ".txt") into one history per folder, in the same order. The
/// files are read by several threads at once when there are enough of them to
/// pay (at most 8): folders side by side, and the files
/// of one large folder side by side, each merged into its history in listing
/// order, so that the histories come out exactly as one thread reading folder
/// after folder would make them. Each history's index is sized once from the
/// number of its papers and the questions of its first ones. Only reads: it
/// creates and removes nothing. An exception in any thread (std::bad_alloc
/// when the histories do not fit in memory) stops the others and is thrown
/// again here, on the calling thread.
std::vector<FolderHistory> loadHistories(platform::FileSystem& fs, const std::vector<std::string>& folders,
                                         HistoryLoadOptions options = {});

}  // namespace qinghe
