/*
 * Runs the share script once per action, remembers whether the start succeeded so that a stop
 * without one does nothing, and builds the step that gives a child its own host name.
 */
#include "faults/test_share.h"

#include <sched.h>
#include <unistd.h>

namespace qinghe::testing {

ProgramResult TestShare::start() {
  ProgramResult started = run("start");
  running_ = started.exitCode == 0;
  return started;
}

ProgramResult TestShare::stop() {
  if (!running_) {
    ProgramResult nothing;
    nothing.exitCode = 0;
    return nothing;
  }
  running_ = false;
  return run("stop");
}

std::filesystem::path TestShare::mount(int which) const {
  return folder_ / "smb" / ("mnt" + std::to_string(which)) / "127.0.0.1:4455/share";
}

ProgramResult TestShare::run(const std::string& action) const {
  ProgramOptions options;
  options.binary = "/bin/bash";
  options.args = {QINGHE_SMB_SHARE_SCRIPT, action, (folder_ / "smb").string()};
  // Only the start action takes a third argument, the id of this process.
  if (action == "start") options.args.push_back(std::to_string(getpid()));
  options.workdir = folder_.string();
  // The share serves 张三1 whatever the locale it is started in (a fresh
  // machine's, or CI's, may have none).
  options.env = {"LANG=C", "LC_ALL=C"};
  options.timeoutSeconds = 120;
  return runProgram(options);
}

std::function<void()> hostNamed(const std::string& host) {
  if (host.empty()) return {};
  return [host] {
    // The new namespace must come first, or the name would change for the whole machine.
    if (unshare(CLONE_NEWUTS) != 0 || sethostname(host.c_str(), host.size()) != 0) _exit(125);
  };
}

}  // namespace qinghe::testing
