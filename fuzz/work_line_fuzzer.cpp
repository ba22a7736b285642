// Fuzzes the handling of a work line: trimming, classifying, converting a count
// (against the C library's strtoll on the same bytes) and switching the level
// through a generator object built in-process.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_workdir.h"
#include "dialogue/math_paper_generator.h"
#include "dialogue/work_line.h"
#include "generators/level_generator.h"
#include "generators/random_source.h"
#include "platform/file_system.h"
#include "text/trim.h"

namespace {

// Aborting is what makes libFuzzer report the input as a crash and save it; unlike assert, this
// stays in force when NDEBUG is defined.
void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "work line invariant broken: %s\n", what);
  std::abort();
}

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::string_view SWITCH_PREFIX = "切换为";

// The yardstick for parseCount: "12abc" gives 12, "abc" gives nothing, and "3000000000" fits a
// long long but lies above INT_MAX, so it gives nothing too.
std::optional<int> referenceCount(std::string_view text) {
  const std::string copy(text);  // strtoll stops at the first NUL, as parseCount stops at any non-digit
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would spoil
  // the test below.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  // An end still at the start means no digits were read, which tells "abc" apart from a real "0".
  if (end == copy.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

std::istringstream noInput;
// A stream without a buffer drops whatever is written to it.
std::ostream noOutput(nullptr);
// Shared by all inputs of a run, so the level one input sets is still there for the next.
std::unique_ptr<qinghe::MathPaperGenerator> generator;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qinghe::fuzzing::enterFreshFolder(argc, argv, "qinghe-work-line-fuzz");
  generator = std::make_unique<qinghe::MathPaperGenerator>(
      qinghe::platform::osFileSystem(), qinghe::Console{noInput, noOutput}, std::vector<qinghe::Account>{});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  const std::string trimmed = qinghe::trim(line);
  // An empty result is found at 0 and passes the next check, hence the separate branch for it. For
  // " 12 \n" the start is 1: bytes 1 and 2 are inside, and bytes 0, 3 and 4 must be blanks.
  const std::size_t start = line.find(trimmed);
  check(start != std::string_view::npos, "trim made up bytes");
  if (trimmed.empty()) {
    for (char c : line) check(isTrimmed(c), "trim dropped a byte that is no blank");
  } else {
    check(!isTrimmed(trimmed.front()) && !isTrimmed(trimmed.back()), "trim left a blank at an end");
    for (std::size_t i = 0; i < line.size(); ++i) {
      const bool inside = i >= start && i < start + trimmed.size();
      check(inside || isTrimmed(line[i]), "trim dropped a byte that is no blank");
    }
  }

  const qinghe::WorkLine classified = qinghe::classifyWorkLine(line);
  // Tested before the count case, because "-1" would also read as a number.
  if (trimmed == "-1") {
    check(classified.kind == qinghe::WorkLineKind::Logout, "-1 is not the logout code");
  } else if (trimmed.starts_with(SWITCH_PREFIX)) {
    check(classified.kind == qinghe::WorkLineKind::Switch, "a switch command was missed");
    check(classified.argument == qinghe::trim(std::string_view(trimmed).substr(SWITCH_PREFIX.size())),
          "the switch argument is not the trimmed rest");
  } else {
    check(classified.kind == qinghe::WorkLineKind::Count && classified.argument == trimmed,
          "a count line was classified wrongly");
  }

  check(qinghe::parseCount(trimmed) == referenceCount(trimmed), "parseCount disagrees with strtoll");
  // strtoll skips leading white space itself, so parseCount has to do the same on an untrimmed
  // line.
  check(qinghe::parseCount(line) == referenceCount(line), "parseCount disagrees with strtoll on the raw line");

  const std::string before = generator->level();
  // Takes the raw line, yet must accept it exactly when the trimmed text is a level name.
  const bool switched = generator->switchType(std::string(line));
  check(switched == qinghe::isLevelName(trimmed), "switchType accepts the wrong names");
  if (switched) {
    check(generator->level() == trimmed && generator->currentGenerator() != nullptr, "a switch did not take effect");
    // Seeding from the input's length gives a repeated input the same seed.
    qinghe::seedRandom(size);
    const std::string question = qinghe::createGenerator(trimmed)->generateQuestion();
    check(!question.empty() && question.find_first_of("\r\n") == std::string::npos, "a question is not one line");
    // front() and back() need a non-empty string, which the check above has ensured.
    check(question.front() != ' ' && question.back() != ' ', "a question has a blank at an end");
  } else {
    check(generator->level() == before, "a failed switch changed the level");
  }
  return 0;
}
