#pragma once

#include <crypt.h>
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

/// A yescrypt hash of `password` at the lowest cost yescrypt takes: its
/// write-once mode (flavor "/", no S-boxes to fill) with N = 4 and r = 1
/// ("//."), where the program's own hashes cost several milliseconds. The
/// cost is part of the stored form, so a login checks it by the same path as
/// any other; it only takes some 20 to 30 microseconds instead, half of what
/// the read-write mode's lowest cost ("j/.") takes, whose S-boxes are filled
/// anew for every hash. Aborts when the library makes none.
inline std::string cheapStoredForm(const char* password, const char* salt) {
  const std::string setting = std::string("$y$//.$") + salt;
  crypt_data work{};
  const char* hashed = crypt_r(password, setting.c_str(), &work);
  if (hashed == nullptr || hashed[0] != '$') {
    std::fprintf(stderr, "no cheap yescrypt hash for the fuzzer's accounts\n");
    std::abort();
  }
  return hashed;
}

}  // namespace qinghe::fuzzing
