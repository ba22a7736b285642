// A session stopped before any one of its file-system calls, for longer than
// the lock's break time, while another session breaks its lock and saves a
// paper: whichever call it is stopped before, and whether it then goes on, is
// killed there, or goes on and is killed before any later call, no question
// stands in two papers of the folder and every paper a session reported saved
// is on the disk whole. A third session that
// follows the folder's record of recent saves, saving before and after, shows
// a paper that the record hides by drawing its questions again: every session
// draws from the same seed, so a paper it does not know is a paper it repeats.
#include <gtest/gtest.h>

#include <cstdint>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/paper_format.h"
#include "generators/primary_question_generator.h"
#include "generators/random_source.h"
#include "locking/lock.h"
#include "papers/paper_desk.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/memory_file_system.h"
#include "support/fake_clock.h"

namespace qinghe {
namespace {

const std::string TEACHER = "张三1";
constexpr unsigned SEED = 7;
constexpr int COUNT = 10;

// One run of the sweep: sessions A (stopped before its call `pausedAt` of the
// issue, counted from 1, 0 for no stop; killed before its call `killedAt`, 0
// for never), B (breaks A's lock and saves while A is stopped, or after A was
// killed there) and C (follows the record), all in one file system in memory
// on one fake clock.
class SweepRun {
 public:
  SweepRun(int pausedAt, int killedAt) : pausedAt_(pausedAt), killedAt_(killedAt) {
    (void)a_.open({TEACHER});
    (void)b_.open({TEACHER});
    (void)c_.open({TEACHER});
  }

  // Runs the sessions; returns A's calls during its issue.
  int run() {
    report(issue(c_));
    const int before = faulty_.totalCalls();
    const bool killedWhenPaused = killedAt_ > 0 && killedAt_ == pausedAt_;
    if (killedAt_ > 0) faulty_.endAtCall(before + killedAt_);
    if (pausedAt_ > 0 && !killedWhenPaused) faulty_.pauseBeforeCall(before + pausedAt_, [this] { report(issue(b_)); });
    const IssueResult a = issue(a_);
    const int calls = faulty_.totalCalls() - before;
    if (killedAt_ == 0) {
      for (const IssuedPaper& paper : a.papers) EXPECT_TRUE(paper.status.ok()) << "A: " << paper.status.toString();
      report(a);
    }
    // A killed session reports nothing; B comes after one killed where it
    // was stopped.
    if (killedWhenPaused) report(issue(b_));
    report(issue(c_));
    return calls;
  }

  // No question in two papers (or twice in one), and every reported paper on
  // the disk as it was reported.
  void audit() {
    std::vector<std::string> names;
    ASSERT_TRUE(memory_.getFilesInDirectory(TEACHER, &names).ok());
    std::map<std::string, std::string> seenIn;
    for (const std::string& name : names) {
      if (!isPaperFileName(name)) continue;
      std::string content;
      ASSERT_TRUE(memory_.readRegularFile(TEACHER + "/" + name, SIZE_MAX, &content).ok()) << name;
      splitPaperLines(content, true, [&](std::string_view line) {
        const std::optional<std::string_view> text = questionTextOfLine(line);
        if (!text) return;
        const auto [where, fresh] = seenIn.emplace(std::string(*text), name);
        EXPECT_TRUE(fresh) << "「" << *text << "」 in " << where->second << " and " << name;
      });
    }
    for (const auto& [path, content] : reported_) {
      std::string onDisk;
      EXPECT_TRUE(memory_.readRegularFile(path, SIZE_MAX, &onDisk).ok()) << "reported, not on the disk: " << path;
      EXPECT_EQ(onDisk, content) << path;
    }
  }

 private:
  IssueResult issue(PaperDesk& desk) {
    seedRandom(SEED);
    return desk.issue(PaperRequest{TEACHER, "小学", COUNT, &generator_});
  }

  void report(const IssueResult& result) {
    for (const IssuedPaper& paper : result.papers) {
      if (paper.status.ok()) reported_[paper.savedPath] = formatPaper(paper.questions);
    }
  }

  const int pausedAt_;
  const int killedAt_;
  platform::MemoryFileSystem memory_;
  platform::FaultInjectingFileSystem faulty_{memory_};
  testing::FakeClock clock_;
  PrimaryQuestionGenerator generator_;
  PaperDesk a_{faulty_, clock_};
  PaperDesk b_{memory_, clock_};
  PaperDesk c_{memory_, clock_};
  std::map<std::string, std::string> reported_;
};

TEST(SaveSweep, StoppedBeforeAnyCallOfItsSaveASessionHidesNoPaperAndRepeatsNoQuestion) {
  // A second of break time, as the test builds of the programs take: the
  // other session's wait on the fake clock is then some 40 looks at the lock
  // rather than 2,400, each of which asks the OS whether the holder runs.
  locking::setBreakAfterSeconds(1);
  const int calls = SweepRun(0, 0).run();
  ASSERT_GT(calls, 10);
  int runs = 0;
  for (int k = 1; k <= calls; ++k) {
    const auto sweep = [&](int killedAt) {
      SCOPED_TRACE("stopped before call " + std::to_string(k) + " of " + std::to_string(calls) +
                   (killedAt == 0 ? ", goes on" : ", killed before call " + std::to_string(killedAt)));
      SweepRun run(k, killedAt);
      const int made = run.run();
      run.audit();
      ++runs;
      return made;
    };
    const int made = sweep(0);
    for (int killedAt = k; killedAt <= made && !::testing::Test::HasFailure(); ++killedAt) (void)sweep(killedAt);
    if (::testing::Test::HasFailure()) return;
  }
  RecordProperty("runs", runs);
}

}  // namespace
}  // namespace qinghe
