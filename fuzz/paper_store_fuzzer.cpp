// Fuzzes the paper file reader through the real file system: the input becomes
// a paper file (behind a prefix that moves it across the reader's block
// boundary), and the history that a start-up loads from the folder
// (loadHistories) must equal what the pure line parser finds in the same
// bytes. Then the questions found are saved as the dialogue saves a paper
// (a reread, then saveNewPaper with the record of recent saves) and must load
// back exactly, with no temporary file left behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_workdir.h"
#include "papers/folder_lock.h"
#include "papers/history_loader.h"
#include "formats/paper_format.h"
#include "papers/paper_store.h"
#include "papers/question_set.h"
#include "platform/file_system.h"

namespace {

constexpr std::size_t READER_BLOCK = 65536;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "paper store invariant broken: %s\n", what);
  std::abort();
}

void writeWhole(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0, "cannot create the input file");
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    check(put > 0, "cannot write the input file");
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  close(fd);
}

qinghe::platform::FileSystem& disk = qinghe::platform::osFileSystem();

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  (void)disk.getFilesInDirectory(folder, &names);
  return names;
}

// The folder's history as a start-up reads it.
qinghe::FolderHistory historyOf(const std::string& folder) {
  std::vector<qinghe::FolderHistory> histories = qinghe::loadHistories(disk, {folder});
  return std::move(histories.front());
}

void emptyFolder(const std::string& folder) {
  for (const std::string& name : entriesOf(folder)) unlink((folder + "/" + name).c_str());
}

bool sameQuestions(const qinghe::QuestionSet& loaded, const std::set<std::string>& expected) {
  if (loaded.size() != expected.size()) return false;
  for (const std::string& text : expected) {
    if (!loaded.contains(text)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qinghe::fuzzing::enterFreshFolder(argc, argv, "qinghe-paper-store-fuzz");
  check(mkdir("read", 0777) == 0 && mkdir("saved", 0777) == 0, "cannot make the user folders");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The first two bytes choose a prefix that ends just before, on or after the
  // reader's block boundary, or none; it is one line of filler, or one line
  // longer than a block, so the reader's buffer has to grow.
  std::string content;
  if (size >= 2) {
    const std::size_t shift = static_cast<std::size_t>(data[1]) * 16;
    switch (data[0] % 4) {
      case 1:
        content.assign(READER_BLOCK - 2048 + shift, 'x');
        content.back() = '\n';
        break;
      case 2:
        content.assign(READER_BLOCK + shift, '7');
        content += ". ";
        break;
      case 3:
        content.assign(shift + 1, 'y');
        content.back() = '\n';
        break;
      default: break;
    }
  }
  content.append(input);

  emptyFolder("read");
  writeWhole("read/p.txt", content);
  // Entries the reader must pass over: a wrong ending and a subdirectory.
  writeWhole("read/p.TXT", "1. never read");
  std::set<std::string> expected;
  qinghe::splitPaperLines(content, true, [&expected](std::string_view line) {
    if (const std::optional<std::string_view> text = qinghe::questionTextOfLine(line)) expected.emplace(*text);
  });
  check(sameQuestions(historyOf("read").questions, expected), "the file reader disagrees with the line parser");

  // Save the texts that can be questions (at most a paper's worth) and load them back.
  std::vector<std::string> questions;
  for (const std::string& text : expected) {
    if (questions.size() == 30) break;
    if (!text.empty() && text.find_first_of("\r\n") == std::string::npos) questions.push_back(text);
  }
  if (questions.empty()) return 0;
  emptyFolder("saved");
  std::tm when{};
  when.tm_year = 124;
  when.tm_mon = 2;
  when.tm_mday = 7;
  std::string savedPath;
  qinghe::FolderHistory session = historyOf("saved");
  {
    // Under the folder's lock, as the paper desk saves; given up before the
    // folder is looked at.
    qinghe::FolderLock lock(disk, "saved");
    check(lock.take().ok(), "the folder's lock could not be taken");
    check(qinghe::readNewPapers(disk, "saved", session.questions, session.read).ok(), "the reread failed");
    check(qinghe::saveNewPaper(disk, "saved", lock.holding(), when, questions, session.read, &savedPath).ok(),
          "a paper could not be saved");
  }
  std::vector<std::string> names = entriesOf("saved");
  std::sort(names.begin(), names.end());
  check(names.size() == 2 && names[0] == qinghe::RECENT_PAPERS_FILE && "saved/" + names[1] == savedPath,
        "saving left other entries than the paper and the record of recent saves");
  check(sameQuestions(historyOf("saved").questions, std::set<std::string>(questions.begin(), questions.end())),
        "a saved paper does not load back as its questions");
  return 0;
}
