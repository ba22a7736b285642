#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace qinghe::testing {

// Access rights bind every user but root. A test of what happens without a
// right runs its check as a user they bind: this one when it is not root, else
// nobody (user 65534, group nogroup 65534, no other groups).

/// False only when this process is root and a child of it cannot become nobody
/// (some containers forbid it); the test is then skipped.
bool canRunUnprivileged();

/// Runs `check` in a forked child of the test that gives up root first (when
/// the test runs as root). Assertions inside `check` fail in the child, which
/// prints them, and the calling test fails with them. Needs canRunUnprivileged().
void runUnprivileged(const std::function<void()>& check);

/// For ProgramOptions::inChild: the program under test runs as nobody when the
/// test runs as root, else unchanged. Ends the child with status 126 when the
/// switch fails.
void dropRootInChild();

/// Gives `folder` to the user that runUnprivileged and dropRootInChild run as,
/// so that the unprivileged check may write in it as its owner would.
void handToUnprivileged(const std::filesystem::path& folder);

/// A copy of the program `binary` in `folder` (made reachable for everyone)
/// that the unprivileged user can run: the build tree itself may lie where
/// nobody cannot enter, under /root for one. Returns the copy's path.
std::string unprivilegedCopyOf(const std::string& binary, const std::filesystem::path& folder);

}  // namespace qinghe::testing
