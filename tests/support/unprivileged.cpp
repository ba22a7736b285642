/*
 * Lets tests that run as root check what happens when access rights apply. Giving up root cannot
 * be undone in the process, so it is done in forked children, whose exit status carries the
 * outcome back. Other helpers prepare for this by handing over a folder or placing a runnable copy
 * of the program in one. When the test is not root, the switch of user and the change of owner are
 * skipped.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include <gtest/gtest.h>

namespace qinghe::testing {

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

bool isRoot() { return geteuid() == 0; }

// In a child only: the groups first, then the user, whose change ends root.
bool becomeNobody() { return setgroups(0, nullptr) == 0 && setgid(NOGROUP) == 0 && setuid(NOBODY) == 0; }

// Forks, runs `body` in the child and ends it with the status `body` returns;
// the child's wait status.
int inChild(const std::function<int()>& body) {
  // The child must not write out what this process has buffered, too.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Starts as a failure, so a check that throws a std::exception ends with status 1.
    int status = 1;
    try {
      status = body();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "exception in the unprivileged check: %s\n", error.what());
    }
    std::fflush(nullptr);
    // Skips exit handlers and the destructors of objects copied from the parent, which could
    // remove the test's own folders; hence the flush by hand above.
    _exit(status);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

bool canRunUnprivileged() {
  // Being static, the trial runs once per process and later calls reuse its answer.
  static const bool can = !isRoot() || inChild([] { return becomeNobody() ? 0 : 1; }) == 0;
  return can;
}

void runUnprivileged(const std::function<void()>& check) {
  const int status = inChild([&] {
    if (isRoot() && !becomeNobody()) {
      ADD_FAILURE() << "cannot become nobody";
      return 1;
    }
    check();
    // The child starts with a copy of the test's results, so a failure recorded before the fork
    // also gives 1.
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  // A child ended by a signal counts as failed too.
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  EXPECT_TRUE(passed) << "the check run without root rights failed (its output is above)";
}

void dropRootInChild() {
  // runProgram calls its hook after chdir, so the working directory is still entered as root.
  if (isRoot() && !becomeNobody()) _exit(126);
}

void handToUnprivileged(const std::filesystem::path& folder) {
  // Changes the owner of the folder alone, not of what it already holds.
  if (isRoot() && chown(folder.c_str(), NOBODY, NOGROUP) != 0) throw std::runtime_error("chown failed");
}

std::string unprivilegedCopyOf(const std::string& binary, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path copy = folder / fs::path(binary).filename();
  fs::copy_file(binary, copy, fs::copy_options::overwrite_existing);
  // Replaces the mode copied from the original with 0755.
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // Running the copy also needs search rights on its folder; the folders above it stay as they
  // are.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  return copy.string();
}

}  // namespace qinghe::testing
