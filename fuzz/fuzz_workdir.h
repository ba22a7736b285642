#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace qinghe::fuzzing {

/// Moves a fuzzer into a fresh folder of its own under /dev/shm (where syncing
/// a file costs nothing) or /tmp, since the program works in its current
/// directory. Relative paths on the command line (corpus folders, inputs,
/// -artifact_prefix=) are made absolute first, so that libFuzzer still finds
/// them after the move. The folder is removed when the fuzzer exits normally.
/// Aborts when the folder cannot be made.
inline void enterFreshFolder(int* argc, char*** argv, const char* name) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) std::abort();
  for (int i = 1; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    std::string prefix;
    if (arg.rfind("-artifact_prefix=", 0) == 0 || arg.rfind("-exact_artifact_path=", 0) == 0) {
      prefix = arg.substr(0, arg.find('=') + 1);
      arg.erase(0, prefix.size());
    } else if (arg.empty() || arg[0] == '-') {
      continue;
    }
    if (arg.empty() || arg[0] == '/') continue;
    (*argv)[i] = strdup((prefix + cwd + "/" + arg).c_str());
  }
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  static std::string dir;
  dir = std::string(base) + "/" + name + "-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "cannot make a working folder under %s\n", base);
    std::abort();
  }
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
}

}  // namespace qinghe::fuzzing
