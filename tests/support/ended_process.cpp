#include "support/ended_process.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <string>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qinghe::testing {

#ifdef _WIN32
namespace {
// A suspended copy of this test program, which runs not a single instruction
// of its own.
PROCESS_INFORMATION startSuspendedCopy() {
  std::wstring self(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) == self.size()) {
    self.resize(self.size() * 2);
  }
  if (length == 0) throw std::runtime_error("GetModuleFileNameW failed");
  self.resize(length);
  std::wstring commandLine = L"\"" + self + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                       &startup, &child) == 0) {
    throw std::runtime_error("CreateProcessW failed");
  }
  return child;
}

void endProcess(const PROCESS_INFORMATION& child) {
  ::TerminateProcess(child.hProcess, 0);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  ::CloseHandle(child.hThread);
}
}  // namespace

long endedProcessId() {
  const PROCESS_INFORMATION child = startSuspendedCopy();
  endProcess(child);
  // child.hProcess stays open on purpose: it keeps the id from being reused.
  return static_cast<long>(child.dwProcessId);
}

// A suspended copy that is ended when the test program ends.
long runningProcessId() {
  struct Running {
    PROCESS_INFORMATION child = startSuspendedCopy();
    ~Running() {
      endProcess(child);
      ::CloseHandle(child.hProcess);
    }
  };
  static const Running running;
  return static_cast<long>(running.child.dwProcessId);
}
#else
long endedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// The parent, the test runner, runs for as long as this test program does.
long runningProcessId() { return static_cast<long>(getppid()); }
#endif

}  // namespace qinghe::testing
