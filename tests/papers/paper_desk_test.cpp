#include "papers/paper_desk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/paper_record.h"
#include "generators/primary_question_generator.h"
#include "generators/random_source.h"
#include "formats/paper_format.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/memory_file_system.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace qinghe {
namespace {

using testing::readFile;
using testing::ScopedWorkingDirectory;
using testing::TempDir;
using testing::writeFile;

const std::string TEACHER = "张三1";

// A desk in a fresh working folder with one teacher, as the program opens it.
class PaperDeskTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(desk_.open({TEACHER}).size(), 1u); }

  IssueResult issue(PaperDesk& desk, int count, int papers = 1) {
    return desk.issue(PaperRequest{TEACHER, "小学", count, &generator_, papers});
  }

  TempDir dir_;
  ScopedWorkingDirectory cwd_{dir_.path()};
  PrimaryQuestionGenerator generator_;
  PaperDesk desk_{platform::osFileSystem()};
};

TEST_F(PaperDeskTest, IssuesAPaperSavedWholeWhoseQuestionsAreInTheHistory) {
  seedRandom(7);
  const IssueResult result = issue(desk_, 12);
  ASSERT_EQ(result.papers.size(), 1u);
  const IssuedPaper& paper = result.papers.front();
  ASSERT_TRUE(paper.status.ok()) << paper.status.toString();
  ASSERT_EQ(paper.questions.size(), 12u);
  EXPECT_EQ(readFile(paper.savedPath), formatPaper(paper.questions));
  EXPECT_TRUE(paper.savedPath.starts_with(TEACHER + "/"));
  for (const std::string& question : paper.questions) EXPECT_TRUE(desk_.historyOf(TEACHER)->contains(question));
  EXPECT_EQ(desk_.historyOf(TEACHER)->size(), 12u);
  EXPECT_TRUE(result.unreadable.empty());
}

TEST_F(PaperDeskTest, VersionsForAClassAreSavedApartAndShareNoQuestion) {
  seedRandom(11);
  const IssueResult result = issue(desk_, 30, 3);
  ASSERT_EQ(result.papers.size(), 3u);
  std::set<std::string> all;
  std::set<std::string> paths;
  for (const IssuedPaper& paper : result.papers) {
    ASSERT_TRUE(paper.status.ok()) << paper.status.toString();
    ASSERT_EQ(paper.questions.size(), 30u);
    EXPECT_EQ(readFile(paper.savedPath), formatPaper(paper.questions));
    all.insert(paper.questions.begin(), paper.questions.end());
    paths.insert(paper.savedPath);
  }
  EXPECT_EQ(all.size(), 90u);
  EXPECT_EQ(paths.size(), 3u);
}

// The record beside the paper of `questions` in the teacher's folder on `fs`.
std::optional<PaperRecord> recordOf(platform::FileSystem& fs, const std::vector<std::string>& questions) {
  std::optional<PaperRecord> record;
  EXPECT_TRUE(readPaperRecord(fs, TEACHER, questions, &record).ok());
  return record;
}

ContentOptions primaryOptions() {
  ContentOptions options;
  options.wholeSteps = true;
  options.maxResult = 20;
  options.operations = "+-";
  return options;
}

TEST_F(PaperDeskTest, PapersWithOptionsAndVersionsHaveTheirRecordsAndPlainPapersNone) {
  ContentOptions degrees;
  degrees.degrees = true;
  const struct {
    const char* name;
    int papers;
    ContentOptions options;
  } cases[] = {// First, so that no record folder of another case stands yet.
               {"plain", 1, {}},
               {"options", 1, primaryOptions()},
               {"versions", 3, {}},
               {"versions with options", 2, degrees}};
  for (const auto& c : cases) {
    seedRandom(5);
    const IssueResult result = desk_.issue(PaperRequest{TEACHER, "小学", 10, &generator_, c.papers, c.options});
    ASSERT_EQ(result.papers.size(), static_cast<std::size_t>(c.papers)) << c.name;
    const std::string set = paperRecordKey(result.papers.front().questions);
    for (std::size_t i = 0; i < result.papers.size(); ++i) {
      const IssuedPaper& paper = result.papers[i];
      ASSERT_TRUE(paper.status.ok()) << c.name << ": " << paper.status.toString();
      EXPECT_EQ(readFile(paper.savedPath), formatPaper(paper.questions)) << c.name;
      for (const std::string& question : paper.questions) EXPECT_TRUE(meetsContentOptions(question, c.options));
      const std::optional<PaperRecord> record = recordOf(platform::osFileSystem(), paper.questions);
      if (c.papers == 1 && !c.options.any()) {
        EXPECT_EQ(paper.version, 0) << c.name;
        EXPECT_FALSE(record.has_value()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / TEACHER / PAPER_RECORDS_FOLDER)) << c.name;
        continue;
      }
      PaperRecord expected;
      expected.options = c.options;
      if (c.papers > 1) expected = PaperRecord{c.options, set, static_cast<char>('A' + i), c.papers};
      EXPECT_EQ(paper.version, expected.version) << c.name;
      EXPECT_EQ(record, expected) << c.name << " " << i;
    }
  }
}

TEST_F(PaperDeskTest, APaperWhoseRecordCannotBeWrittenIsNotSaved) {
  for (const platform::FileOperation operation :
       {platform::FileOperation::CreateDirectory, platform::FileOperation::WriteNewFile}) {
    platform::MemoryFileSystem memory;
    platform::FaultInjectingFileSystem faulty(memory);
    PaperDesk desk(faulty);
    ASSERT_EQ(desk.open({TEACHER}).size(), 1u);
    faulty.inject(platform::FileFault::failing(operation, platform::ErrorKind::NoSpace)
                      .forPath(std::string(PAPER_RECORDS_FOLDER))
                      .everyTime());
    seedRandom(5);
    const IssueResult result = desk.issue(PaperRequest{TEACHER, "小学", 10, &generator_, 2});
    ASSERT_EQ(result.papers.size(), 2u);
    for (const IssuedPaper& paper : result.papers) {
      EXPECT_EQ(paper.status.kind(), platform::ErrorKind::NoSpace);
      EXPECT_EQ(paper.failedAt, IssueStep::Write);
      EXPECT_TRUE(paper.savedPath.empty());
      EXPECT_EQ(paper.questions.size(), 10u);
      for (const std::string& question : paper.questions) EXPECT_TRUE(desk.historyOf(TEACHER)->contains(question));
    }
    std::vector<std::string> names;
    ASSERT_TRUE(memory.getFilesInDirectory(TEACHER, &names).ok());
    for (const std::string& name : names) EXPECT_FALSE(isPaperFileName(name)) << name;
  }
}

TEST(PaperDeskStart, RemovesTheTemporaryFilesOfRecordsCutOff) {
  platform::MemoryFileSystem memory;
  ASSERT_TRUE(memory.createDirectory(TEACHER).ok());
  const std::string records = TEACHER + "/" + std::string(PAPER_RECORDS_FOLDER);
  ASSERT_TRUE(memory.createDirectory(records).ok());
  // What a write that was cut off leaves: a staged record under its temporary name.
  PrimaryQuestionGenerator generator;
  {
    platform::FaultInjectingFileSystem faulty(memory);
    faulty.inject(platform::FileFault::failing(platform::FileOperation::LinkAsNew, platform::ErrorKind::NoSpace)
                      .forPath(records)
                      .everyTime());
    faulty.inject(platform::FileFault::failing(platform::FileOperation::MoveReplacing, platform::ErrorKind::NoSpace)
                      .forPath(records)
                      .everyTime());
    faulty.inject(platform::FileFault::claimingDone(platform::FileOperation::RemoveFile).forPath(records).everyTime());
    PaperDesk desk(faulty);
    (void)desk.open({TEACHER});
    (void)desk.issue(PaperRequest{TEACHER, "小学", 10, &generator, 2});
  }
  std::vector<std::string> left;
  ASSERT_TRUE(memory.getFilesInDirectory(records, &left).ok());
  ASSERT_FALSE(left.empty());
  PaperDesk desk(memory);
  (void)desk.open({TEACHER});
  ASSERT_TRUE(memory.getFilesInDirectory(records, &left).ok());
  EXPECT_TRUE(left.empty());
}

TEST_F(PaperDeskTest, APaperThatAnotherSessionSavedIsNeverGivenAgain) {
  // Another session of the same teacher, opened at the same time.
  PaperDesk other{platform::osFileSystem()};
  ASSERT_EQ(other.open({TEACHER}).size(), 1u);
  seedRandom(3);
  const IssueResult first = issue(other, 30);
  ASSERT_TRUE(first.papers.front().status.ok());
  // The same draws again: without the reread under the lock they would give
  // the same questions.
  seedRandom(3);
  const IssueResult second = issue(desk_, 30);
  ASSERT_TRUE(second.papers.front().status.ok());
  const std::set<std::string> earlier(first.papers.front().questions.begin(), first.papers.front().questions.end());
  for (const std::string& question : second.papers.front().questions)
    EXPECT_EQ(earlier.count(question), 0u) << question;
  EXPECT_EQ(desk_.historyOf(TEACHER)->size(), 60u);
}

TEST_F(PaperDeskTest, WithoutTheLockNothingIsAssembledOrSaved) {
  // A file where the teacher's folder should be: no lock can be made in it.
  PaperDesk desk{platform::osFileSystem()};
  writeFile("李四1", "");
  ASSERT_EQ(desk.open({"李四1"}).size(), 1u);
  ScriptedDraws draws({});
  const IssueResult result = desk.issue(PaperRequest{"李四1", "小学", 10, &generator_, 2});
  ASSERT_EQ(result.papers.size(), 2u);
  for (const IssuedPaper& paper : result.papers) {
    EXPECT_FALSE(paper.status.ok());
    EXPECT_EQ(paper.failedAt, IssueStep::Lock);
    EXPECT_TRUE(paper.questions.empty());
    EXPECT_TRUE(paper.savedPath.empty());
  }
  EXPECT_EQ(draws.consumed(), 0u);
  EXPECT_EQ(desk.historyOf("李四1")->size(), 0u);
}

// A session of the teacher whose lock is lost at a chosen moment: another
// session breaks it meanwhile, saves a paper and lets the lock go, as one does
// while this one is stopped past the break time. All on a file system in memory.
class LostLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(desk_.open({TEACHER}).size(), 1u); }

  // The questions that a session would be given with these draws, which the
  // other session is given too.
  std::vector<std::string> questionsDrawnBy(unsigned seed) {
    platform::MemoryFileSystem scratch;
    PaperDesk desk(scratch);
    (void)desk.open({TEACHER});
    seedRandom(seed);
    return desk.issue(PaperRequest{TEACHER, "小学", 10, &generator_, 1, options_}).papers.front().questions;
  }

  // At the `nth` look at the lock's owner file (0 is the check before the
  // save, 1 the one between staging the paper in the lock folder and
  // publishing it, 2 the one before the record is published, 3 the one
  // after the save), the other session has broken the lock, saved
  // `questions` and let the lock go.
  void loseTheLockAtLook(int nth, const std::vector<std::string>& questions) {
    faulty_.inject(platform::FileFault::interruptedBy(
                       platform::FileOperation::ReadSmallFile,
                       [this, questions] {
                         std::vector<std::string> inLock;
                         (void)memory_.getFilesInDirectory(TEACHER + "/.lock", &inLock);
                         for (const std::string& name : inLock) (void)memory_.removeFile(TEACHER + "/.lock/" + name);
                         ASSERT_TRUE(memory_.removeDirectory(TEACHER + "/.lock").ok());
                         ASSERT_TRUE(memory_
                                         .writeNewFile(OTHER_PAPER, formatPaper(questions),
                                                       platform::FileAccess::Default, platform::Durability::Flushed)
                                         .ok());
                         if (lockCannotBeTakenAgain_) {
                           faulty_.inject(platform::FileFault::failing(platform::FileOperation::CreateDirectory,
                                                                       platform::ErrorKind::PermissionDenied)
                                              .forPath(".lock")
                                              .everyTime());
                         }
                       })
                       .forPath(".lock/owner")
                       .after(nth));
  }

  IssueResult issue(unsigned seed) {
    seedRandom(seed);
    return desk_.issue(PaperRequest{TEACHER, "小学", 10, &generator_, 1, options_},
                       [this](DeskEvent event, const std::string& teacher) {
                         EXPECT_EQ(teacher, TEACHER);
                         events_.push_back(event);
                       });
  }

  // The papers in the teacher's folder other than the other session's.
  std::vector<std::string> ourPapers() {
    std::vector<std::string> names;
    EXPECT_TRUE(memory_.getFilesInDirectory(TEACHER, &names).ok());
    std::vector<std::string> papers;
    for (const std::string& name : names) {
      if (isPaperFileName(name) && TEACHER + "/" + name != OTHER_PAPER) papers.push_back(TEACHER + "/" + name);
    }
    return papers;
  }

  std::string contentOf(const std::string& path) {
    std::string content;
    EXPECT_TRUE(memory_.readRegularFile(path, SIZE_MAX, &content).ok()) << path;
    return content;
  }

  // After the lock was lost once: the paper is saved, alone in the folder
  // beside the other session's, and holds none of the other's questions.
  void expectSavedWithoutTheOthersQuestions(const IssueResult& result, const std::vector<std::string>& taken) {
    EXPECT_EQ(events_, std::vector<DeskEvent>{DeskEvent::LockLost});
    const IssuedPaper& paper = result.papers.front();
    ASSERT_TRUE(paper.status.ok()) << paper.status.toString();
    ASSERT_EQ(paper.questions.size(), 10u);
    const std::set<std::string> earlier(taken.begin(), taken.end());
    for (const std::string& question : paper.questions) EXPECT_EQ(earlier.count(question), 0u) << question;
    EXPECT_EQ(ourPapers(), std::vector<std::string>{paper.savedPath});
    EXPECT_EQ(contentOf(paper.savedPath), formatPaper(paper.questions));
  }

  // And the paper that stays has the record of its own questions, which meet
  // the options as the ones they replace did.
  void expectSavedWithTheRecordOfItsOptions(const IssueResult& result, const std::vector<std::string>& taken) {
    expectSavedWithoutTheOthersQuestions(result, taken);
    const std::vector<std::string>& questions = result.papers.front().questions;
    PaperRecord expected;
    expected.options = options_;
    EXPECT_EQ(recordOf(memory_, questions), expected);
    for (const std::string& question : questions) EXPECT_TRUE(meetsContentOptions(question, options_)) << question;
  }

  const std::string OTHER_PAPER = TEACHER + "/2020-01-01-08-00-00.txt";
  PrimaryQuestionGenerator generator_;
  platform::MemoryFileSystem memory_;
  platform::FaultInjectingFileSystem faulty_{memory_};
  PaperDesk desk_{faulty_};
  std::vector<DeskEvent> events_;
  bool lockCannotBeTakenAgain_ = false;
  ContentOptions options_;
};

TEST_F(LostLockTest, LostBeforeTheSaveTheLockIsTakenAgainAndWhatTheOtherSavedIsReplaced) {
  const std::vector<std::string> taken = questionsDrawnBy(9);
  loseTheLockAtLook(0, taken);
  expectSavedWithoutTheOthersQuestions(issue(9), taken);
  for (const std::string& question : taken) EXPECT_TRUE(desk_.historyOf(TEACHER)->contains(question));
}

TEST_F(LostLockTest, LostWhileSavingNothingIsPublishedAndThePaperIsSavedOnceUnderTheLockAgain) {
  const std::vector<std::string> taken = questionsDrawnBy(9);
  loseTheLockAtLook(1, taken);
  expectSavedWithoutTheOthersQuestions(issue(9), taken);
  EXPECT_EQ(contentOf(OTHER_PAPER), formatPaper(taken));
}

TEST_F(LostLockTest, LostAfterTheSaveThePaperIsSavedAgainUnderANewNameWithoutTheOthersQuestions) {
  const std::vector<std::string> taken = questionsDrawnBy(9);
  loseTheLockAtLook(3, taken);
  // The first paper, saved without the lock, is gone; only the one saved
  // again under it stays.
  expectSavedWithoutTheOthersQuestions(issue(9), taken);
  EXPECT_EQ(contentOf(OTHER_PAPER), formatPaper(taken));
}

TEST_F(LostLockTest, APaperWithOptionsMendedBeforeItsSaveHasTheRecordOfItsNewQuestions) {
  options_ = primaryOptions();
  const std::vector<std::string> taken = questionsDrawnBy(9);
  loseTheLockAtLook(0, taken);
  expectSavedWithTheRecordOfItsOptions(issue(9), taken);
}

TEST_F(LostLockTest, APaperWithOptionsSavedAgainHasTheRecordOfItsNewQuestions) {
  options_ = primaryOptions();
  const std::vector<std::string> taken = questionsDrawnBy(9);
  loseTheLockAtLook(3, taken);
  expectSavedWithTheRecordOfItsOptions(issue(9), taken);
}

TEST_F(LostLockTest, LostBeforeTheSaveAndNotToBeHadAgainNothingIsSaved) {
  const std::vector<std::string> taken = questionsDrawnBy(9);
  lockCannotBeTakenAgain_ = true;
  loseTheLockAtLook(0, taken);
  const IssueResult result = issue(9);
  EXPECT_EQ(events_, std::vector<DeskEvent>{DeskEvent::LockLost});
  const IssuedPaper& paper = result.papers.front();
  EXPECT_EQ(paper.status.kind(), platform::ErrorKind::PermissionDenied);
  EXPECT_EQ(paper.failedAt, IssueStep::Lock);
  EXPECT_TRUE(paper.savedPath.empty());
  EXPECT_TRUE(ourPapers().empty());
}

// A lock that is lost again the moment it is taken, time after time (its
// owner file never reads back), fails the save naming the lock rather than
// taking it again for ever.
TEST(LostLockForGood, ALockLostAgainAndAgainFailsTheSaveNamingIt) {
  platform::MemoryFileSystem memory;
  platform::FaultInjectingFileSystem faulty(memory);
  testing::FakeClock clock;
  PaperDesk desk(faulty, clock);
  (void)desk.open({TEACHER});
  faulty.inject(
      platform::FileFault::failing(platform::FileOperation::ReadSmallFile, platform::ErrorKind::PermissionDenied)
          .forPath(".lock/owner")
          .everyTime());
  PrimaryQuestionGenerator generator;
  const IssueResult result = desk.issue(PaperRequest{TEACHER, "小学", 10, &generator});
  const IssuedPaper& paper = result.papers.front();
  EXPECT_EQ(paper.status.kind(), platform::ErrorKind::Busy);
  EXPECT_NE(paper.status.toString().find(".lock"), std::string::npos) << paper.status.toString();
  EXPECT_EQ(paper.failedAt, IssueStep::Lock);
  std::vector<std::string> names;
  ASSERT_TRUE(memory.getFilesInDirectory(TEACHER, &names).ok());
  for (const std::string& name : names) EXPECT_FALSE(isPaperFileName(name)) << name;
}

}  // namespace
}  // namespace qinghe
