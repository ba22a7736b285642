#include "papers/history_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/paper_format.h"
#include "papers/paper_store.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace qinghe {
namespace {

namespace fs = std::filesystem;
using testing::pathOf;
using testing::ScopedWorkingDirectory;
using testing::TempDir;
using testing::writeFile;

platform::FileSystem& disk = platform::osFileSystem();

std::vector<std::string> listingOf(const std::string& folder) {
  std::vector<std::string> names;
  (void)disk.getFilesInDirectory(folder, &names);
  return names;
}

// The folder read by one reader, one entry after the other, from the store's
// steps: the record of recent saves, then the listed papers, then those that
// only the record names.
void readOneByOne(const std::string& folder, QuestionSet& into, PapersRead& read,
                  std::vector<UnreadablePaper>* unreadable) {
  if (!disk.directoryExists(folder)) return;
  const std::vector<std::string> recorded = startFollowingRecentPapers(disk, folder, read);
  readPapersNamed(disk, folder, listingOf(folder), into, read, unreadable);
  readPapersNamed(disk, folder, recorded, into, read, unreadable);
}

std::vector<std::string> inOrder(const QuestionSet& set) {
  const std::vector<std::string_view> views = set.textsInInsertionOrder();
  return {views.begin(), views.end()};
}

// A paper of `count` numbered lines; texts repeat across papers whenever
// `first` ranges overlap.
std::string paper(int first, int count) {
  std::string content;
  for (int i = 0; i < count; ++i) {
    if (i > 0) content += "\n\n";
    content += std::to_string(i + 1) + ". " + std::to_string(first + i) + " + " + std::to_string((first + i) % 7);
  }
  return content;
}

// Works in a fresh folder holding user folders of every kind: many papers
// (more than every reader's share, so that reading runs ahead of merging),
// texts repeated within a paper and across papers and folders, entries that
// are no paper or cannot be read, records of recent saves (one naming a paper
// that is gone), an empty folder and a missing one.
class HistoryLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(pathOf("张三1"));
    for (int i = 0; i < 300; ++i) writeFile("张三1/" + std::to_string(1000 + i) + ".txt", paper(i * 10, 30));
    fs::create_directory("b");
    writeFile("b/a.txt", "1. 7 + 42\n\n2. 7 + 42\n\n3. 15 + 3");
    writeFile("b/crlf.txt", "1. 15 + 3\r\n\r\n2. 8 - 1\r\n");
    writeFile("b/odd.txt",
              "\xEF\xBB\xBF"
              "1. after a mark\nx. letter\n7.xy\n1.  \n12. 5 + 3");
    writeFile("b/empty.txt", "");
    writeFile("b/.txt", "1. not a paper");
    writeFile("b/upper.TXT", "1. not a paper");
    writeFile("b/.paper.h.1.1.tmp", "1. not a paper");
    fs::create_directories("b/sub.txt");
    writeFile("b/sub.txt/inner.txt", "1. inside a folder");
    writeFile("b/.recent-papers", "5c1d 4\na.txt\ngone.txt\nend\n");
#ifndef _WIN32
    fs::create_symlink("gone", "b/dangling.txt");
    // What no read gets through: a name that a link loops on.
    fs::create_symlink("loop.txt", "b/loop.txt");
#endif
    fs::create_directory("c");
    for (int i = 0; i < 70; ++i) writeFile("c/" + std::to_string(i) + ".txt", paper(i * 3, 10));
    writeFile("c/.recent-papers", "not a record");
    fs::create_directory("empty");
  }

  const std::vector<std::string> folders_ = {"张三1", "b", "missing", "c", "empty", "b"};

 private:
  TempDir dir_;
  ScopedWorkingDirectory cwd_{dir_.path()};
};

std::vector<std::string> namesOf(const std::vector<UnreadablePaper>& papers) {
  std::vector<std::string> names;
  for (const UnreadablePaper& paper : papers) names.push_back(paper.name + ": " + paper.status.toString());
  return names;
}

// Each history must hold the same texts, inserted in the same order, as the
// one-thread reader makes, with the same papers read, the same left to try
// again and reported in the same order, and the record of recent saves
// followed as far.
void expectSameAsOneByOne(const std::vector<std::string>& folders, const HistoryLoadOptions& options) {
  const std::vector<FolderHistory> histories = loadHistories(disk, folders, options);
  ASSERT_EQ(histories.size(), folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(folders[i]);
    QuestionSet expected;
    PapersRead expectedRead;
    std::vector<UnreadablePaper> expectedUnreadable;
    readOneByOne(folders[i], expected, expectedRead, &expectedUnreadable);
    EXPECT_EQ(inOrder(histories[i].questions), inOrder(expected));
    EXPECT_EQ(histories[i].questions.size(), expected.size());
    EXPECT_EQ(histories[i].read, expectedRead);
    EXPECT_EQ(namesOf(histories[i].unreadable), namesOf(expectedUnreadable));
    std::vector<std::string> others;
    for (const std::string& name : listingOf(folders[i])) {
      if (!isPaperFileName(name)) others.push_back(name);
    }
    EXPECT_EQ(histories[i].others, others);
  }
}

TEST_F(HistoryLoaderTest, EveryThreadCountMakesTheHistoriesOfOneReader) {
  for (const unsigned threads : {0u, 1u, 2u, 3u, 8u, 16u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    HistoryLoadOptions options;
    options.threads = threads;
    expectSameAsOneByOne(folders_, options);
  }
  // A few small folders, which the calling thread reads alone.
  expectSameAsOneByOne({"b", "empty", "missing"}, {});
  expectSameAsOneByOne({}, {});
}

// A paper that fails to be read is reported in listing order and left to be
// tried again; one that vanished is passed by without a word; a folder named
// like a paper counts as looked at.
TEST_F(HistoryLoaderTest, ReportsUnreadablePapersInOrderAndLeavesThemForTheReread) {
  HistoryLoadOptions options;
  options.threads = 4;
  options.readFile = [](const std::string& path, std::string* content) {
    // A read that fails part-way: the lines before the failure still count.
    if (path == "b/crlf.txt") {
      *content = "1. read before the failure\n2. cut";
      return platform::Status::failure(platform::ErrorKind::Other, 5, path);
    }
    // Removed between the listing and the read.
    if (path == "b/odd.txt") return platform::Status::failure(platform::ErrorKind::NotFound, 2, path);
    return disk.readRegularFile(path, MAX_HISTORY_FILE_BYTES, content);
  };
  std::vector<FolderHistory> histories = loadHistories(disk, folders_, options);

  EXPECT_EQ(histories[2].listed.kind(), platform::ErrorKind::NotFound);
  EXPECT_TRUE(histories[2].others.empty());
  EXPECT_TRUE(histories[2].questions.empty());
  EXPECT_EQ(histories[2].read, PapersRead{});
  EXPECT_TRUE(histories[4].listed.ok());
  EXPECT_TRUE(histories[0].unreadable.empty());

  FolderHistory& b = histories[1];
  EXPECT_TRUE(b.questions.contains("read before the failure"));
  EXPECT_TRUE(b.questions.contains("cut"));
  EXPECT_FALSE(b.questions.contains("8 - 1"));
  std::vector<std::string> expectedNames;
  for (const std::string& name : listingOf("b")) {
    if (name == "crlf.txt" || name == "loop.txt") expectedNames.push_back(name);
  }
  std::vector<std::string> names;
  for (const UnreadablePaper& unreadable : b.unreadable) {
    names.push_back(unreadable.name);
    EXPECT_FALSE(unreadable.status.ok()) << unreadable.name;
    if (unreadable.name == "crlf.txt") {
      EXPECT_EQ(unreadable.status.osError(), 5);
    }
  }
  EXPECT_EQ(names, expectedNames);
  EXPECT_EQ(b.read.unreadable, expectedNames);
  EXPECT_TRUE(b.read.contains("sub.txt"));
  EXPECT_FALSE(b.questions.contains("after a mark"));
  for (const char* name : {"odd.txt", "crlf.txt", "loop.txt", "dangling.txt", "gone.txt"}) {
    EXPECT_FALSE(b.read.contains(name)) << name;
  }
  EXPECT_TRUE(b.read.followed);
  EXPECT_EQ(b.read.recordToken, "5c1d");
  EXPECT_EQ(b.read.recordCount, 4u);
  EXPECT_FALSE(histories[3].read.followed) << "a file that is no record is followed";
  EXPECT_EQ(namesOf(histories[5].unreadable), namesOf(b.unreadable));

  // The reread tries them again: what can be read now counts, unreported.
  std::vector<UnreadablePaper> reported;
  EXPECT_TRUE(readNewPapers(disk, "b", b.questions, b.read, false, &reported).ok());
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(b.questions.contains("8 - 1"));
  EXPECT_TRUE(b.read.contains("crlf.txt"));
}

// Whatever a reader throws, on whichever thread, comes out of loadHistories
// as it was thrown, once every thread has stopped.
TEST_F(HistoryLoaderTest, AFailureInAnyThreadIsThrownToTheCaller) {
  for (const unsigned threads : {1u, 4u, 8u}) {
    for (const std::string failing : {"张三1/1000.txt", "张三1/1150.txt", "c/69.txt"}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + failing);
      HistoryLoadOptions options;
      options.threads = threads;
      options.readFile = [failing](const std::string& path, std::string* content) {
        if (path == failing) throw std::bad_alloc();
        return disk.readRegularFile(path, MAX_HISTORY_FILE_BYTES, content);
      };
      EXPECT_THROW(loadHistories(disk, folders_, options), std::bad_alloc);
      options.readFile = [failing](const std::string& path, std::string* content) {
        if (path == failing) throw std::runtime_error("no reading " + path);
        return disk.readRegularFile(path, MAX_HISTORY_FILE_BYTES, content);
      };
      try {
        loadHistories(disk, folders_, options);
        ADD_FAILURE() << "nothing thrown";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "no reading " + failing);
      }
    }
  }
}

}  // namespace
}  // namespace qinghe
