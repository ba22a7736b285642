#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "support/run_program.h"

namespace qinghe::testing {

/// The school's file share that tests/support/smb_share.sh sets up in a
/// folder of its own: one smbd serving FOLDER/smb/share, mounted twice with
/// smbnetfs, as two PCs see it. Each step returns the script's result; exit
/// status 77 from start() means this machine cannot do it (not root, no FUSE,
/// no network namespaces), for a skip.
class TestShare {
 public:
  explicit TestShare(std::filesystem::path folder) : folder_(std::move(folder)) {}

  /// Starts the server and both mounts; everything is also stopped once this
  /// process has ended.
  ProgramResult start();
  /// Unmounts both mounts and ends every process of the share; afterwards the
  /// served folder is read directly. Nothing to do when it is not running.
  ProgramResult stop();
  /// Ends smbd only, the mounts stay; and starts it again on the same folders.
  ProgramResult stopServer() { return run("stop-server"); }
  ProgramResult startServer() { return run("start-server"); }

  bool running() const { return running_; }
  /// The share's folder through mount 1 or 2, and on the server's disk.
  std::filesystem::path mount(int which) const;
  std::filesystem::path served() const { return folder_ / "smb" / "share"; }

 private:
  ProgramResult run(const std::string& action) const;

  std::filesystem::path folder_;
  bool running_ = false;
};

/// A step for a session's child before exec: a host name of its own (in a UTS
/// namespace of its own), as on a PC of its own. Nothing for an empty name.
std::function<void()> hostNamed(const std::string& host);

}  // namespace qinghe::testing
