#include "papers/paper_store.h"

#include <climits>

#include "papers/folder_lock.h"
#include "papers/paper_format.h"
#include "platform/file_system.h"
#include "platform/temporary_files.h"

namespace qinghe {

namespace {

// The stem of a paper's temporary name: ".paper.HOST.PID.N.tmp" ends in ".tmp",
// so the reader never takes it for a paper.
constexpr std::string_view PAPER_TEMPORARY_STEM = "paper";
// The temporary names of earlier versions: ".paper-PID-N.tmp".
constexpr std::string_view LEGACY_PAPER_TEMPORARY_PREFIX = ".paper-";

}  // namespace

bool directoryExists(const std::string& path) { return platform::isDirectory(path); }

bool createDirectory(const std::string& path) { return platform::makeDirectory(path).ok(); }

std::vector<std::string> getFilesInDirectory(const std::string& path) {
  std::vector<std::string> names;
  // A folder that cannot be listed has no entries to offer.
  (void)platform::listDirectory(path, &names);
  return names;
}

namespace {

// Reads the paper files among `names`, the entries of `folder`, that are not
// in `read` yet.
void readPapersAmong(const std::string& folder, const std::vector<std::string>& names, QuestionSet& into,
                     PapersRead& read) {
  std::string content;
  std::string path;
  for (const std::string& name : names) {
    // Looked up before it is inserted: a reread finds nearly every name known.
    if (!isPaperFileName(name) || read.contains(name)) continue;
    read.insert(name);
    path.assign(folder).append("/").append(name);
    // A file that cannot be read, or is no regular file, adds nothing; lines
    // read before a read error still count.
    (void)platform::readRegularFile(path, &content);
    splitPaperLines(content, true, [&into](std::string_view line) {
      if (const std::optional<std::string_view> text = questionTextOfLine(line)) into.insert(*text);
    });
  }
}

}  // namespace

void readNewPapers(const std::string& folder, QuestionSet& into, PapersRead& read) {
  readPapersAmong(folder, getFilesInDirectory(folder), into, read);
}

void loadUserQuestions(const std::string& folder, QuestionSet& into, PapersRead& read) {
  into.clear();
  read.clear();
  if (!directoryExists(folder)) return;
  const std::vector<std::string> names = getFilesInDirectory(folder);
  read.reserve(names.size());
  readPapersAmong(folder, names, into, read);
  removeAbandonedPaperFiles(folder, names);
}

void removeAbandonedPaperFiles(const std::string& folder, const std::vector<std::string>& names) {
  platform::removeAbandonedTemporaryFiles(folder, names, PAPER_TEMPORARY_STEM, LEGACY_PAPER_TEMPORARY_PREFIX);
  for (const std::string_view stem : FOLDER_LOCK_TEMPORARY_STEMS) platform::removeAbandonedTemporaryFiles(folder, names, stem, {});
}

void loadUserQuestions(const std::string& folder, QuestionSet& into) {
  PapersRead read;
  loadUserQuestions(folder, into, read);
}

platform::Status savePaper(const std::string& folder, const std::tm& localTime,
                           const std::vector<std::string>& questions, std::string* savedPath) {
  platform::StagedFile staged;
  platform::Status status =
      platform::StagedFile::stage(folder, PAPER_TEMPORARY_STEM, formatPaper(questions), platform::FileAccess::Default,
                                  platform::Durability::Flushed, &staged);
  if (!status.ok()) return status;
  // A taken name (two papers in one second, a clock set back) moves the paper
  // on to the next sequence number; an existing paper is never replaced.
  for (int sequence = 1;; ++sequence) {
    const std::string path = folder + "/" + paperFileName(localTime, sequence);
    status = staged.publishAsNew(path);
    if (status.ok()) {
      if (savedPath != nullptr) *savedPath = path;
      return status;
    }
    if (status.kind() != platform::ErrorKind::AlreadyExists || sequence == INT_MAX) return status;
  }
}

}  // namespace qinghe
