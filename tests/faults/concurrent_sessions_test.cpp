// Several sessions of one teacher at once, on one machine, all started in the
// same instant and each making many papers. With the fake clock every session
// draws the very same questions in the very same order, so only the folder
// lock and the reread of the other sessions' papers keep a question from
// reaching the teacher twice; with the real clock the seeds differ and the
// sessions mostly race for paper names.
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/folder_audit.h"
#include "support/account_fixture.h"
#include "support/parallel_programs.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace qinghe::testing {
namespace {

namespace fs = std::filesystem;

const std::string USER = "张三1";
constexpr int PAPERS_PER_SESSION = 15;
constexpr int QUESTIONS_PER_PAPER = 30;

struct SessionsCase {
  int sessions;
  bool fakeClock;
};

std::string caseName(const ::testing::TestParamInfo<SessionsCase>& info) {
  return std::to_string(info.param.sessions) + "Sessions" + (info.param.fakeClock ? "IdenticalDraws" : "RealClock");
}

class ConcurrentSessions : public ::testing::TestWithParam<SessionsCase> {};

TEST_P(ConcurrentSessions, ShareNoQuestionAndLeaveOnlyThePapersTheyReported) {
  const SessionsCase param = GetParam();
  TempDir dir;
  writeAccountTable(dir.path(), {accountLine(USER, "小学", DEFAULT_PASSWORD)});
  ProgramOptions like =
      programIn("", USER + " " + DEFAULT_PASSWORD + "\n" + paperCounts(PAPERS_PER_SESSION, QUESTIONS_PER_PAPER));
  if (param.fakeClock) like.fakeTime = FIXED_TIME;
  like.timeoutSeconds = 120;
  const std::vector<ProgramOptions> sessions = sessionsInEach({dir.path().string()}, param.sessions, like);
  const std::vector<ProgramResult> results = runProgramsTogether(sessions);

  const std::vector<std::string> reported =
      expectCleanSessions(results, PAPERS_PER_SESSION, [](std::size_t i) { return "session " + std::to_string(i); });

  const FolderAudit audit = auditFolder(dir.path() / USER);
  std::cout << "[ figures  ] " << param.sessions << " sessions x " << PAPERS_PER_SESSION
            << " papers: " << audit.summary() << "\n";
  EXPECT_EQ(audit.repeats(), 0u) << "first repeated: " << (audit.repeated.empty() ? "" : audit.repeated.begin()->first);
  EXPECT_EQ(audit.questions, static_cast<std::size_t>(param.sessions * PAPERS_PER_SESSION * QUESTIONS_PER_PAPER));
  EXPECT_EQ(audit.brokenPapers, std::vector<std::string>{});
  // No lock, no break lock and no temporary file stays once every session has ended.
  EXPECT_EQ(audit.others, std::set<std::string>{});

  // Each paper was reported by exactly one session, under the path it has.
  std::set<std::string> onDisk;
  for (const auto& [name, content] : audit.papers) onDisk.insert(USER + "/" + name);
  EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), onDisk);
  EXPECT_EQ(reported.size(), onDisk.size()) << "two sessions reported the same paper";
  for (const std::string& path : reported) EXPECT_TRUE(fs::is_regular_file(dir.path() / path)) << path;
}

INSTANTIATE_TEST_SUITE_P(OneTeacher, ConcurrentSessions,
                         ::testing::Values(SessionsCase{2, true}, SessionsCase{4, true}, SessionsCase{8, true},
                                           SessionsCase{2, false}, SessionsCase{4, false}, SessionsCase{8, false}),
                         caseName);

}  // namespace
}  // namespace qinghe::testing
