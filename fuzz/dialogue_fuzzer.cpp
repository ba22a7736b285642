// Fuzzes the whole dialogue: arbitrary bytes as standard input of a generator
// object built in-process over a fixed account table, in a folder of its own,
// with the clock fixed so that every input replays the same draws and names.
// Every input starts with user folders that are empty but for one earlier paper.
// Built twice: dialogue_fuzzer on a file system in memory
// (platform::MemoryFileSystem), so that an input costs no disk work, and
// dialogue_on_disk_fuzzer (QINGHE_FUZZ_ON_DISK) on the OS's; both hand it to
// the generator, which reaches the files only through it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_workdir.h"
#include "dialogue/math_paper_generator.h"
#include "accounts/password_hash.h"
#include "formats/paper_format.h"
#include "papers/paper_store.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "dialogue fuzzer set-up failed: %s\n", what);
  std::abort();
}

// 2024-03-07 09:05:02 UTC; each reading of the clock moves one second on, so that
// papers get distinct names and the name search stays short.
constexpr std::time_t FIXED_START = 1709802302;
std::time_t clockNow = FIXED_START;

std::vector<qinghe::Account> accounts;

qinghe::platform::FileSystem& fileSystem() {
#ifdef QINGHE_FUZZ_ON_DISK
  return qinghe::platform::osFileSystem();
#else
  static qinghe::platform::MemoryFileSystem memory;
  return memory;
#endif
}

// The path of the one earlier paper, written once, so that loading and
// duplicate rejection are reached.
std::string earlierPaper;

void writeEarlierPaper() {
  std::tm when{};
  when.tm_year = 100;
  when.tm_mday = 1;
  const std::string& folder = accounts.front().username;
  check(qinghe::savePaper(fileSystem(), folder, when, {"7 + 42", "1 + 1", "sin(7) + 42", "7² + 42"}, nullptr).ok(),
        "cannot write the earlier paper");
  std::vector<std::string> names;
  check(fileSystem().getFilesInDirectory(folder, &names).ok() && names.size() == 1, "the earlier paper is not alone");
  earlierPaper = folder + "/" + names.front();
}

// Removes whatever an input left in the user folders but the earlier paper.
void emptyUserFolders() {
  std::vector<std::string> names;
  for (const qinghe::Account& account : accounts) {
    (void)fileSystem().getFilesInDirectory(account.username, &names);
    for (const std::string& name : names) {
      const std::string path = account.username + "/" + name;
      if (path != earlierPaper) (void)fileSystem().removeFile(path);
    }
  }
}

}  // namespace

namespace {

// The program's calendar clock while fuzzing: the seed that run() takes and
// the paper file names become the same for every input.
std::int64_t fuzzingClock() { return static_cast<std::int64_t>(clockNow++); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qinghe::fuzzing::enterFreshFolder(argc, argv, "qinghe-dialogue-fuzz");
  qinghe::platform::setCalendarClock(fuzzingClock);
  setenv("TZ", "UTC", 1);
  // Hashes at yescrypt's lowest cost: every refused line of a login costs
  // one (an unknown name's too), and most inputs hold several.
  const std::string stored = qinghe::fuzzing::cheapStoredForm("947", "qinghefuzzsalt47");
  accounts = {{"张三1", stored, "小学"},
              {"李四1", stored, "初中"},
              {"王五1", stored, "高中"},
              {"张三1", qinghe::fuzzing::cheapStoredForm("948", "qinghefuzzsalt48"), "高中"}};
  for (const qinghe::Account& account : accounts) (void)fileSystem().createDirectory(account.username);
  writeEarlierPaper();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  clockNow = FIXED_START;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  {
    qinghe::MathPaperGenerator generator(fileSystem(), qinghe::Console{in, out}, accounts);
    generator.run();
  }
  // Emptied within the input, so that the files it wrote in memory are freed
  // before it ends: libFuzzer takes memory that an input keeps for a leak and
  // runs the input once more to look for it.
  emptyUserFolders();
  // The dialogue ends when the input does, and nothing comes before the banner.
  check(in.eof() || in.fail(), "run() returned before the input ended");
  check(out.str().starts_with("=== 青禾 ===\n"), "the banner is not the first line");
  return 0;
}
