// What a login attempt costs with the default table (nine accounts, hashed
// with libxcrypt's default yescrypt cost), written into a temporary folder the
// way the program writes it on its first start. A known user name with a
// wrong password and an unknown user name must cost the same, within the
// noise; a successful login (with its logout) is there for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "dialogue/math_paper_generator.h"
#include "platform/file_system.h"

namespace {

std::istringstream noInput;
std::ostringstream discarded;
std::unique_ptr<qinghe::MathPaperGenerator> program;

void attempt(benchmark::State& state, const char* username, const char* password, bool succeeds) {
  for (auto _ : state) {
    const bool in = program->login(username, password);
    if (in != succeeds) state.SkipWithError("the login did not end as expected");
    if (in) program->logout();
  }
}

void BM_KnownUserWrongPassword(benchmark::State& state) { attempt(state, "张三1", "948", false); }
void BM_UnknownUser(benchmark::State& state) { attempt(state, "赵六1", "948", false); }
void BM_KnownUserRightPassword(benchmark::State& state) { attempt(state, "王五3", "947", true); }

BENCHMARK(BM_KnownUserWrongPassword)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnknownUser)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KnownUserRightPassword)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/qinghe-login-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
    std::perror("temporary folder");
    return 1;
  }
  // The program's own start-up: the default table and the nine user folders.
  program = std::make_unique<qinghe::MathPaperGenerator>(qinghe::platform::osFileSystem(),
                                                         qinghe::Console{noInput, discarded, nullptr, nullptr});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  program.reset();
  if (chdir("/") == 0) std::filesystem::remove_all(pattern);
  return 0;
}
