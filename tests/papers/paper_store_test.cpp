#include "papers/paper_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "locking/lock.h"
#include "papers/history_loader.h"
#include "formats/paper_format.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/memory_file_system.h"
#include "platform/transient_retry.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#ifdef _WIN32
#include <windows.h>
#else
#include "support/unprivileged.h"
#endif

namespace qinghe {
namespace {

namespace fs = std::filesystem;
using testing::pathOf;
using testing::readFile;
using testing::ScopedWorkingDirectory;
using testing::TempDir;
using testing::writeFile;

std::set<std::string> textsOf(const QuestionSet& set, const std::vector<std::string>& candidates) {
  std::set<std::string> found;
  for (const std::string& text : candidates) {
    if (set.contains(text)) found.insert(text);
  }
  return found;
}

// The tests work in a real folder, on the OS's file system.
platform::FileSystem& disk = platform::osFileSystem();

// Reads `folder` into `into` and `read` as a start-up does (loadHistories).
void readAtStartUp(const std::string& folder, QuestionSet& into, PapersRead& read,
                   std::vector<UnreadablePaper>* unreadable = nullptr) {
  std::vector<FolderHistory> histories = loadHistories(disk, {folder});
  into = std::move(histories[0].questions);
  read = std::move(histories[0].read);
  if (unreadable != nullptr) *unreadable = std::move(histories[0].unreadable);
}

void readAtStartUp(const std::string& folder, QuestionSet& into) {
  PapersRead read;
  readAtStartUp(folder, into, read);
}

std::vector<std::string> sortedEntries(const std::string& folder) {
  std::vector<std::string> names;
  (void)disk.getFilesInDirectory(folder, &names);
  std::sort(names.begin(), names.end());
  return names;
}

std::tm fixedTime() {
  std::tm time{};
  time.tm_year = 2024 - 1900;
  time.tm_mon = 2;
  time.tm_mday = 7;
  time.tm_hour = 9;
  time.tm_min = 5;
  time.tm_sec = 2;
  return time;
}

// saveNewPaper as a holder of the folder's lock, taken for this one save, as
// the paper desk does.
platform::Status saveAsHolder(platform::FileSystem& fs, const std::string& folder, const std::tm& when,
                              const std::vector<std::string>& questions, PapersRead& read, std::string* savedPath,
                              platform::MonotonicClock& clock = platform::osClock()) {
  locking::Lock lock;
  if (platform::Status taken = locking::Lock::take(folder + "/.lock", locking::Options{fs}, &lock); !taken.ok()) {
    return taken;
  }
  return saveNewPaper(fs, folder, lock, when, questions, read, savedPath, clock);
}

platform::Status replaceAsHolder(platform::FileSystem& fs, const std::string& folder, const std::string& oldPath,
                                 const std::tm& when, const std::vector<std::string>& questions, PapersRead& read,
                                 std::string* savedPath) {
  locking::Lock lock;
  if (platform::Status taken = locking::Lock::take(folder + "/.lock", locking::Options{fs}, &lock); !taken.ok()) {
    return taken;
  }
  return replacePaper(fs, folder, lock, oldPath, when, questions, read, savedPath);
}

// Works in a fresh folder that is the working directory, as the program does.
class PaperStoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedWorkingDirectory cwd_{dir_.path()};
};

TEST_F(PaperStoreTest, ReadsOnlyNumberedLinesOfPaperFilesDirectlyInTheFolder) {
  fs::create_directories(pathOf("张三1/sub.txt"));
  fs::create_directory(pathOf("李四1"));
  writeFile("张三1/2024-03-07-09-05-02.txt", "1. 7 + 42\n\n2. 15 + 3");
  writeFile("张三1/crlf.txt", "1. crlf one\r\n\r\n2. crlf two\r\n");
  writeFile("张三1/bom.txt",
            "\xEF\xBB\xBF"
            "1. after bom\r\n\r\n2. bom second\r");
  writeFile("张三1/lines.txt",
            "12. 5 + 3\n1.\n1. \n1.  \n7.xy\n3 + 4\nx. not read\n\n2. 1.5 + 2\n9. 7 + 42\n3. last no break");
  writeFile("张三1/upper.TXT", "1. upper\n");
  writeFile("张三1/mixed.Txt", "1. mixed\n");
  writeFile("张三1/.txt", "1. dot only\n");
  writeFile("张三1/notes.md", "1. markdown\n");
  writeFile("张三1/sub.txt/inner.txt", "1. inner\n");
  writeFile("张三1/sub.txt/deeper.txt", "1. deeper\n");
  writeFile("李四1/other.txt", "1. other user\n");
  writeFile("top.txt", "1. top level\n");

  QuestionSet set;
  set.insert("left over from before");
  readAtStartUp("张三1", set);
  const std::vector<std::string> everything = {"7 + 42",     "15 + 3",     "crlf one",      "crlf two",
                                               "after bom",  "bom second", "5 + 3",         " ",
                                               "y",          "1.5 + 2",    "last no break", "upper",
                                               "mixed",      "dot only",   "markdown",      "inner",
                                               "deeper",     "other user", "top level",     "left over from before",
                                               "crlf one\r", "not read",   "3 + 4"};
  EXPECT_EQ(textsOf(set, everything),
            (std::set<std::string>{"7 + 42", "15 + 3", "crlf one", "crlf two", "after bom", "bom second", "5 + 3", " ",
                                   "y", "1.5 + 2", "last no break"}));
  EXPECT_EQ(set.size(), 11u);
}

TEST_F(PaperStoreTest, LongLinesAndLargeFilesAreReadWhole) {
  fs::create_directory("u");
  const std::string longText(200000, 'q');
  std::string big;
  for (int i = 0; i < 20000; ++i) big += std::to_string(i % 30 + 1) + ". text " + std::to_string(i) + "\r\n\r\n";
  writeFile("u/long.txt", "1. " + longText + "\r\n2. after");
  writeFile("u/big.txt", big);
  QuestionSet set;
  readAtStartUp("u", set);
  EXPECT_TRUE(set.contains(longText));
  EXPECT_TRUE(set.contains("after"));
  EXPECT_TRUE(set.contains("text 0"));
  EXPECT_TRUE(set.contains("text 19999"));
  EXPECT_EQ(set.size(), 20002u);
}

// A file over the limit is unreadable, at start-up and at a reread alike, and
// none of its questions count; one byte less counts.
TEST_F(PaperStoreTest, AFileOverTheLimitIsUnreadableAndCountsNothing) {
  fs::create_directory("u");
  const auto paperOfSize = [](std::string_view question, std::size_t size) {
    std::string content = "1. " + std::string(question) + "\n";
    content.resize(size, '\n');
    return content;
  };
  writeFile("u/edge.txt", paperOfSize("at the limit", MAX_HISTORY_FILE_BYTES));
  writeFile("u/huge.txt", paperOfSize("over the limit", MAX_HISTORY_FILE_BYTES + 1));
  testing::writeHugeFile("u/enormous.txt", "1. never read\n");
  QuestionSet history;
  PapersRead read;
  std::vector<UnreadablePaper> unreadable;
  readAtStartUp("u", history, read, &unreadable);
  std::set<std::string> names;
  for (const UnreadablePaper& paper : unreadable) {
    names.insert(paper.name);
    EXPECT_EQ(paper.status.kind(), platform::ErrorKind::TooLarge) << paper.name;
  }
  EXPECT_EQ(names, (std::set<std::string>{"huge.txt", "enormous.txt"}));
  EXPECT_TRUE(history.contains("at the limit"));
  EXPECT_FALSE(history.contains("over the limit"));
  EXPECT_FALSE(history.contains("never read"));

  writeFile("u/later.txt", paperOfSize("later and over", MAX_HISTORY_FILE_BYTES + 1));
  unreadable.clear();
  EXPECT_TRUE(readNewPapers(disk, "u", history, read, true, &unreadable).ok());
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].name, "later.txt");
  EXPECT_EQ(unreadable[0].status.kind(), platform::ErrorKind::TooLarge);
  EXPECT_FALSE(history.contains("later and over"));

  // Cut down to a paper's size, it is read at the next reread.
  writeFile("u/huge.txt", paperOfSize("over the limit", 100));
  EXPECT_TRUE(readNewPapers(disk, "u", history, read, false, &unreadable).ok());
  EXPECT_TRUE(history.contains("over the limit"));
}

TEST_F(PaperStoreTest, AMissingFolderEmptiesTheSet) {
  QuestionSet set;
  set.insert("old");
  readAtStartUp("nobody", set);
  EXPECT_TRUE(set.empty());
}

TEST_F(PaperStoreTest, SavesThePaperAndReadsItBack) {
  fs::create_directory(pathOf("张三1"));
  std::string path;
  ASSERT_TRUE(savePaper(disk, "张三1", fixedTime(), {"7 + 42", "15 + 3"}, &path).ok());
  EXPECT_EQ(path, "张三1/2024-03-07-09-05-02.txt");
#ifdef _WIN32
  // A text file of Windows: CR LF between lines, as Notepad expects.
  EXPECT_EQ(readFile(path), "1. 7 + 42\r\n\r\n2. 15 + 3");
#else
  EXPECT_EQ(readFile(path), "1. 7 + 42\n\n2. 15 + 3");
#endif
  EXPECT_EQ(sortedEntries("张三1"), std::vector<std::string>{"2024-03-07-09-05-02.txt"});
#ifndef _WIN32
  // The platform's default rights, as for any new file: 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0666 & ~mask));
#endif

  QuestionSet set;
  readAtStartUp("张三1", set);
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains("7 + 42"));
  EXPECT_TRUE(set.contains("15 + 3"));
}

TEST_F(PaperStoreTest, ATakenNameIsNeverReplaced) {
  fs::create_directory("u");
  writeFile("u/2024-03-07-09-05-02-2.txt", "1. someone else's");
  std::vector<std::string> paths;
  for (const std::string question : {"first", "second", "third"}) {
    std::string path;
    ASSERT_TRUE(savePaper(disk, "u", fixedTime(), {question}, &path).ok());
    paths.push_back(path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"u/2024-03-07-09-05-02.txt", "u/2024-03-07-09-05-02-3.txt",
                                             "u/2024-03-07-09-05-02-4.txt"}));
  EXPECT_EQ(readFile("u/2024-03-07-09-05-02.txt"), "1. first");
  EXPECT_EQ(readFile("u/2024-03-07-09-05-02-2.txt"), "1. someone else's");
  EXPECT_EQ(readFile("u/2024-03-07-09-05-02-3.txt"), "1. second");
  EXPECT_EQ(readFile("u/2024-03-07-09-05-02-4.txt"), "1. third");
  EXPECT_EQ(sortedEntries("u").size(), 4u);
}

TEST_F(PaperStoreTest, SavingFailsWithoutAUsableFolderAndLeavesNothing) {
  writeFile("plain", "a file, not a folder");
  fs::create_directories("u/2024-03-07-09-05-02.txt");
  const struct {
    std::string folder;
    bool saved;
  } cases[] = {{"missing", false}, {"plain", false}, {"u", true}};
  for (const auto& c : cases) {
    std::string path = "unchanged";
    EXPECT_EQ(savePaper(disk, c.folder, fixedTime(), {"1 + 1"}, &path).ok(), c.saved) << c.folder;
    if (!c.saved) {
      EXPECT_EQ(path, "unchanged");
    }
  }
  EXPECT_FALSE(fs::exists("missing"));
  EXPECT_EQ(readFile("plain"), "a file, not a folder");
  // A directory that holds the plain name only moves the paper on.
  EXPECT_EQ(sortedEntries("u"), (std::vector<std::string>{"2024-03-07-09-05-02-2.txt", "2024-03-07-09-05-02.txt"}));
}

#ifndef _WIN32
TEST_F(PaperStoreTest, AFolderWithoutWriteAccessRejectsThePaper) {
  if (!testing::canRunUnprivileged()) GTEST_SKIP() << "root, and cannot become nobody";
  testing::handToUnprivileged(dir_.path());
  // Readable and searchable by all, writable by nobody but root.
  fs::create_directory("u");
  fs::permissions("u", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  testing::runUnprivileged([] {
    std::string path = "unchanged";
    const platform::Status saved = savePaper(disk, "u", fixedTime(), {"1 + 1"}, &path);
    EXPECT_EQ(saved.kind(), platform::ErrorKind::PermissionDenied) << saved.toString();
    EXPECT_EQ(path, "unchanged");
  });
  EXPECT_TRUE(fs::is_empty("u"));
}

// A folder that can be entered and written but not listed: the start reads
// nothing and follows no record, so the reread before a save must list it,
// and fails rather than let a paper be assembled without its papers.
TEST_F(PaperStoreTest, AFolderThatCannotBeListedFailsTheReread) {
  if (!testing::canRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
  testing::handToUnprivileged(dir_.path());
  testing::runUnprivileged([] {
    // Its owner's folder, with a paper and the record that names it.
    ASSERT_TRUE(disk.createDirectory("t").ok());
    PapersRead saving;
    ASSERT_TRUE(saveAsHolder(disk, "t", fixedTime(), {"q0 + 1"}, saving, nullptr).ok());
    fs::permissions("t", fs::perms::owner_write | fs::perms::owner_exec);
    QuestionSet history;
    PapersRead read;
    readAtStartUp("t", history, read);
    EXPECT_EQ(read, PapersRead{});
    const platform::Status reread = readNewPapers(disk, "t", history, read);
    EXPECT_EQ(reread.kind(), platform::ErrorKind::PermissionDenied) << reread.toString();
    EXPECT_TRUE(history.empty());
    fs::permissions("t", fs::perms::owner_all);
  });
}
#endif

#ifdef _WIN32
// A removal of a file that another process holds open (with the sharing the
// program's own reads allow) is reported done at once and happens when that
// process closes it; until then every program reads the old bytes. The old
// record of recent saves must not tell another session that nothing is new.
TEST_F(PaperStoreTest, ARecordThatOutlivesItsRemovalHidesNoPaper) {
  fs::create_directory("t");
  PapersRead mine;
  ASSERT_TRUE(saveAsHolder(disk, "t", fixedTime(), {"q0 + 1"}, mine, nullptr).ok());
  QuestionSet theirs;
  PapersRead theirRead;
  readAtStartUp("t", theirs, theirRead);
  ASSERT_TRUE(theirRead.followed);
  const HANDLE reader =
      ::CreateFileW(L"t\\.recent-papers", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::tm later = fixedTime();
  later.tm_sec = 59;
  const platform::Status saved = saveAsHolder(disk, "t", later, {"q1 + 1"}, mine, nullptr);
  const platform::Status reread = readNewPapers(disk, "t", theirs, theirRead);
  ::CloseHandle(reader);
  ASSERT_TRUE(saved.ok()) << saved.toString();
  EXPECT_TRUE(reread.ok()) << reread.toString();
  EXPECT_TRUE(theirs.contains("q1 + 1")) << "the old record said that nothing new was saved";
}
#endif

// What one session saves, another reads at its next reread: by name from the
// folder's record, without listing the folder, as long as the record can say
// what is new; by listing when it cannot.
TEST_F(PaperStoreTest, ARereadFollowsTheRecordOfRecentSavesAndListsOnlyWhenItMust) {
  fs::create_directory("t");
  QuestionSet mine, theirs;
  PapersRead myRead, theirRead;
  std::tm when = fixedTime();
  // The first save in a folder begins its record.
  ASSERT_TRUE(saveAsHolder(disk, "t", when, {"q0 + 1"}, theirRead, nullptr).ok());
  readAtStartUp("t", mine, myRead);
  readAtStartUp("t", theirs, theirRead);
  when.tm_sec = 59;
  ASSERT_TRUE(saveAsHolder(disk, "t", when, {"q1 + 1"}, theirRead, nullptr).ok());
  // A paper dropped in by hand, which no record names: a reread that follows
  // the record does not see it, so the reread has not listed the folder.
  writeFile(pathOf("t/hand.txt"), "1. hand + 1");
  EXPECT_TRUE(readNewPapers(disk, "t", mine, myRead).ok());
  EXPECT_TRUE(mine.contains("q1 + 1"));
  EXPECT_FALSE(mine.contains("hand + 1"));
  // More saves than the record keeps: the reread lists the folder.
  for (std::size_t i = 0; i <= RECENT_PAPERS_KEPT; ++i) {
    when.tm_sec = static_cast<int>(i % 60);
    when.tm_min = static_cast<int>(10 + i / 60);
    // Appended: the MinGW g++ 12 warns falsely, -Wrestrict, inside the insert
    // that "r" + std::string becomes.
    ASSERT_TRUE(
        saveAsHolder(disk, "t", when, {std::string("r").append(std::to_string(i)).append(" + 1")}, theirRead, nullptr)
            .ok());
  }
  EXPECT_TRUE(readNewPapers(disk, "t", mine, myRead).ok());
  EXPECT_TRUE(mine.contains("hand + 1"));
  EXPECT_TRUE(mine.contains("r0 + 1") && mine.contains("r" + std::to_string(RECENT_PAPERS_KEPT) + " + 1"));
  // Without a record (a save cut off between removing and writing it), and
  // after a broken lock, the reread lists as well.
  writeFile(pathOf("t/hand2.txt"), "1. hand2 + 1");
  fs::remove(std::string("t/") + RECENT_PAPERS_FILE);
  EXPECT_TRUE(readNewPapers(disk, "t", mine, myRead).ok());
  EXPECT_TRUE(mine.contains("hand2 + 1"));
  writeFile(pathOf("t/hand3.txt"), "1. hand3 + 1");
  EXPECT_TRUE(readNewPapers(disk, "t", mine, myRead, true).ok());
  EXPECT_TRUE(mine.contains("hand3 + 1"));
  // The other session follows the new record the broken lock began.
  ASSERT_TRUE(saveAsHolder(disk, "t", when, {"s + 1"}, myRead, nullptr).ok());
  EXPECT_TRUE(readNewPapers(disk, "t", theirs, theirRead).ok());
  EXPECT_TRUE(theirs.contains("s + 1") && theirs.contains("hand3 + 1"));
}

// A session that has read a paper already reads it again when it is replaced:
// the replacement has a name of its own, and the first paper is gone.
TEST_F(PaperStoreTest, AReplacedPaperIsReadAgainByASessionThatReadItBefore) {
  fs::create_directory("t");
  QuestionSet mine, theirs;
  PapersRead myRead, theirRead;
  readAtStartUp("t", mine, myRead);
  readAtStartUp("t", theirs, theirRead);
  std::string first, replaced;
  ASSERT_TRUE(saveAsHolder(disk, "t", fixedTime(), {"a + 1", "taken + 1"}, myRead, &first).ok());
  EXPECT_TRUE(readNewPapers(disk, "t", theirs, theirRead).ok());
  ASSERT_TRUE(theirs.contains("taken + 1"));
  ASSERT_TRUE(replaceAsHolder(disk, "t", first, fixedTime(), {"a + 1", "new + 1"}, myRead, &replaced).ok());
  EXPECT_NE(replaced, first);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(readFile(pathOf(replaced)), formatPaper({"a + 1", "new + 1"}));
  EXPECT_TRUE(readNewPapers(disk, "t", theirs, theirRead).ok());
  EXPECT_TRUE(theirs.contains("new + 1"));
  // The next paper takes the free name again, and is read all the same, by
  // the record and by a listing after a broken lock.
  std::string next;
  ASSERT_TRUE(saveAsHolder(disk, "t", fixedTime(), {"b + 1"}, myRead, &next).ok());
  ASSERT_EQ(next, first);
  EXPECT_TRUE(readNewPapers(disk, "t", theirs, theirRead).ok());
  EXPECT_TRUE(theirs.contains("b + 1"));
  ASSERT_TRUE(replaceAsHolder(disk, "t", next, fixedTime(), {"c + 1"}, myRead, &replaced).ok());
  ASSERT_TRUE(saveAsHolder(disk, "t", fixedTime(), {"d + 1"}, myRead, &next).ok());
  ASSERT_EQ(next, first);
  EXPECT_TRUE(readNewPapers(disk, "t", theirs, theirRead, true).ok());
  EXPECT_TRUE(theirs.contains("c + 1") && theirs.contains("d + 1"));
}

#ifndef _WIN32
// A paper that cannot be read is reported once, tried again at each reread,
// and counts once it can be read.
TEST_F(PaperStoreTest, AnUnreadablePaperIsReportedOnceAndReadWhenItCanBe) {
  fs::create_directory("t");
  writeFile(pathOf("t/a.txt"), "1. a + 1");
  // A folder named like a paper is no paper: it is passed by, not reported.
  fs::create_directory("t/b.txt");
  // What no read can get through: a name that a link loops on.
  fs::create_symlink("c.txt", "t/c.txt");
  QuestionSet history;
  PapersRead read;
  std::vector<UnreadablePaper> unreadable;
  readAtStartUp("t", history, read, &unreadable);
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].name, "c.txt");
  EXPECT_FALSE(unreadable[0].status.ok());
  unreadable.clear();
  EXPECT_TRUE(readNewPapers(disk, "t", history, read, true, &unreadable).ok());
  EXPECT_TRUE(unreadable.empty()) << "reported twice";
  fs::remove("t/c.txt");
  writeFile(pathOf("t/c.txt"), "1. c + 1");
  EXPECT_TRUE(readNewPapers(disk, "t", history, read, false, &unreadable).ok());
  EXPECT_TRUE(history.contains("a + 1") && history.contains("c + 1"));
  EXPECT_TRUE(unreadable.empty());
}
#endif

// The store on a file system in memory that fails the calls a test chooses.
class FaultyPaperStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(memory_.createDirectory("t").ok()); }

  std::vector<std::string> entries() {
    std::vector<std::string> names;
    EXPECT_TRUE(memory_.getFilesInDirectory("t", &names).ok());
    std::sort(names.begin(), names.end());
    return names;
  }

  platform::MemoryFileSystem memory_;
  platform::FaultInjectingFileSystem faulty_{memory_};
};

TEST_F(FaultyPaperStoreTest, ABusyRecordIsRemovedOnRetryAndAnyOtherFailureRefusesTheSave) {
  using platform::ErrorKind;
  const struct {
    const char* name;
    ErrorKind kind;
    int times;
    ErrorKind expected;
  } cases[] = {{"BusyThrice", ErrorKind::Busy, 3, ErrorKind::None},
               {"IoErrorOnce", ErrorKind::Other, 1, ErrorKind::None},
               {"BusyEveryTime", ErrorKind::Busy, -1, ErrorKind::Busy},
               {"NoRights", ErrorKind::PermissionDenied, 1, ErrorKind::PermissionDenied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_.clear();
    ASSERT_TRUE(memory_.createDirectory("t").ok());
    PapersRead read;
    ASSERT_TRUE(saveAsHolder(memory_, "t", fixedTime(), {"first + 1"}, read, nullptr).ok());
    faulty_.clearFaults();
    faulty_.inject(platform::FileFault::failing(platform::FileOperation::RemoveFile, c.kind)
                       .forPath(RECENT_PAPERS_FILE)
                       .times(c.times));
    std::string saved;
    testing::FakeClock clock;
    const std::int64_t start = clock.milliseconds();
    const platform::Status status = saveAsHolder(faulty_, "t", fixedTime(), {"second + 1"}, read, &saved, clock);
    EXPECT_EQ(status.kind(), c.expected);
    // Borne for the patience of failures that may pass, and no longer.
    if (c.times < 0) {
      EXPECT_GE(clock.milliseconds() - start, platform::TRANSIENT_PATIENCE_MILLISECONDS);
      EXPECT_LT(clock.milliseconds() - start,
                platform::TRANSIENT_PATIENCE_MILLISECONDS + platform::LONGEST_RETRY_WAIT_MILLISECONDS);
    }
    // A refused save writes no paper and leaves the record as it stood, and
    // the session still follows it.
    EXPECT_EQ(entries().size(), status.ok() ? 3u : 2u);
    EXPECT_TRUE(read.followed);
  }
}

TEST_F(FaultyPaperStoreTest, ARecordStillStandingAfterItsRemovalIsWrittenOverSoThatOthersList) {
  PapersRead mine;
  PapersRead theirs;
  QuestionSet theirHistory;
  ASSERT_TRUE(saveAsHolder(memory_, "t", fixedTime(), {"first + 1"}, mine, nullptr).ok());
  ASSERT_TRUE(readNewPapers(memory_, "t", theirHistory, theirs).ok());
  ASSERT_TRUE(theirs.followed);

  // The old record stays, and cannot be replaced while it is held open (as
  // Windows keeps a removed file that another process has open).
  faulty_.inject(platform::FileFault::claimingDone(platform::FileOperation::RemoveFile).forPath(RECENT_PAPERS_FILE));
  faulty_.inject(
      platform::FileFault::failing(platform::FileOperation::MoveReplacing, platform::ErrorKind::PermissionDenied)
          .forPath(RECENT_PAPERS_FILE));
  ASSERT_TRUE(saveAsHolder(faulty_, "t", fixedTime(), {"second + 1"}, mine, nullptr).ok());
  // The saver cannot follow a record it could not write; the other session
  // finds the record changed, lists the folder and reads the paper.
  EXPECT_FALSE(mine.followed);
  EXPECT_EQ(faulty_.calls(platform::FileOperation::OverwriteFileInPlace), 1);
  ASSERT_TRUE(readNewPapers(memory_, "t", theirHistory, theirs).ok());
  EXPECT_TRUE(theirHistory.contains("second + 1"));
}

// The old paper goes before the new one is saved, so that no end of the
// program in between leaves their common questions twice; one that cannot be
// removed fails the replacement before anything is saved.
TEST_F(FaultyPaperStoreTest, AReplacedPaperGoesFirstAndOneThatCannotGoIsNotReplaced) {
  PapersRead read;
  std::string first;
  ASSERT_TRUE(saveAsHolder(memory_, "t", fixedTime(), {"first + 1"}, read, &first).ok());
  faulty_.inject(
      platform::FileFault::failing(platform::FileOperation::RemoveFile, platform::ErrorKind::PermissionDenied)
          .forPath(first));
  std::string replaced = "x";
  EXPECT_EQ(replaceAsHolder(faulty_, "t", first, fixedTime(), {"new + 1"}, read, &replaced).kind(),
            platform::ErrorKind::PermissionDenied);
  EXPECT_EQ(replaced, "");
  EXPECT_EQ(entries().size(), 2u);
  faulty_.clearFaults();
  faulty_.inject(platform::FileFault::failing(platform::FileOperation::LinkAsNew, platform::ErrorKind::NoSpace));
  EXPECT_EQ(replaceAsHolder(faulty_, "t", first, fixedTime(), {"new + 1"}, read, &replaced).kind(),
            platform::ErrorKind::NoSpace);
  // Neither paper stands, nor the record: the others list the folder.
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

// Something other than a file under the record's name (a folder someone made)
// does not stop every later save: it is moved aside as it is, and the record
// is written anew.
TEST_F(FaultyPaperStoreTest, ARecordThatIsNoFileIsSetAsideAndTheSaveGoesOn) {
  const std::string record = std::string("t/") + RECENT_PAPERS_FILE;
  ASSERT_TRUE(memory_.createDirectory(record).ok());
  ASSERT_TRUE(
      memory_.writeNewFile(record + "/kept", "x", platform::FileAccess::Default, platform::Durability::Volatile).ok());
  PapersRead read;
  std::string saved;
  ASSERT_TRUE(saveAsHolder(memory_, "t", fixedTime(), {"first + 1"}, read, &saved).ok());
  EXPECT_TRUE(read.followed);
  platform::EntryInfo info;
  ASSERT_TRUE(memory_.inspectEntry(record, &info).ok());
  EXPECT_EQ(info.type, platform::EntryType::File);
  int keptAside = 0;
  for (const std::string& name : entries()) {
    std::string content;
    if (memory_.readRegularFile("t/" + name + "/kept", SIZE_MAX, &content).ok() && content == "x") ++keptAside;
  }
  EXPECT_EQ(keptAside, 1);
}

TEST_F(FaultyPaperStoreTest, ReplacingAPaperByNoQuestionsRemovesIt) {
  PapersRead read;
  std::string first;
  ASSERT_TRUE(saveAsHolder(memory_, "t", fixedTime(), {"first + 1"}, read, &first).ok());
  std::string replaced = "x";
  ASSERT_TRUE(replaceAsHolder(memory_, "t", first, fixedTime(), {}, read, &replaced).ok());
  EXPECT_EQ(replaced, "");
  EXPECT_EQ(entries(), (std::vector<std::string>{RECENT_PAPERS_FILE}));
}

}  // namespace
}  // namespace qinghe
