// Fuzzes the whole dialogue: arbitrary bytes as standard input of a generator
// object built in-process over a fixed account table, in a folder of its own,
// with the clock fixed so that every input replays the same draws and names.
// The user folders are reset before every input, so each run starts alike.
#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "papers/paper_format.h"
#include "papers/paper_store.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "dialogue fuzzer set-up failed: %s\n", what);
  std::abort();
}

// 2024-03-07 09:05:02 UTC; each call of time() moves one second on, so that
// papers get distinct names and the name search stays short.
constexpr std::time_t FIXED_START = 1709802302;
std::time_t clockNow = FIXED_START;

std::vector<qinghe::Account> accounts;

// A stored form of `password` by a cheap method that the table accepts as
// current, so that a login attempt costs little.
std::string cheapStoredForm(const char* password) {
  static const struct {
    const char* prefix;
    unsigned long cost;
  } METHODS[] = {{"$6$", 1000}, {"$2b$", 4}, {"$y$", 1}};
  for (const auto& method : METHODS) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(method.prefix, method.cost, nullptr, 0, setting, sizeof setting) == nullptr) continue;
    crypt_data work{};
    const char* hashed = crypt_r(password, setting, &work);
    if (hashed != nullptr && qinghe::isStoredPassword(hashed)) return hashed;
  }
  check(false, "no cheap password hash is accepted");
  return {};
}

void resetUserFolders() {
  for (const qinghe::Account& account : accounts) {
    for (const std::string& name : qinghe::getFilesInDirectory(account.username)) {
      unlink((account.username + "/" + name).c_str());
    }
  }
  // One earlier paper, so that loading and duplicate rejection are reached.
  std::tm when{};
  when.tm_year = 100;
  when.tm_mday = 1;
  check(qinghe::savePaper(accounts.front().username, when, {"7 + 42", "1 + 1", "sin(7) + 42", "7² + 42"}, nullptr).ok(),
        "cannot write the earlier paper");
}

}  // namespace

// Replaces the C library's clock for this program alone: the seed that run()
// takes and the paper file names become the same for every input.
extern "C" std::time_t time(std::time_t* out) {
  const std::time_t now = clockNow++;
  if (out != nullptr) *out = now;
  return now;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qinghe::fuzzing::enterFreshFolder(argc, argv, "qinghe-dialogue-fuzz");
  setenv("TZ", "UTC", 1);
  const std::string stored = cheapStoredForm("947");
  accounts = {{"张三1", stored, "小学"},
              {"李四1", stored, "初中"},
              {"王五1", stored, "高中"},
              {"张三1", cheapStoredForm("948"), "高中"}};
  for (const qinghe::Account& account : accounts) mkdir(account.username.c_str(), 0777);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  clockNow = FIXED_START;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  {
    resetUserFolders();
    qinghe::MathPaperGenerator generator(qinghe::Console{in, out}, accounts);
    generator.run();
  }
  // The dialogue ends when the input does, and nothing comes before the banner.
  check(in.eof() || in.fail(), "run() returned before the input ended");
  check(out.str().starts_with("=== 青禾 ===\n"), "the banner is not the first line");
  return 0;
}
