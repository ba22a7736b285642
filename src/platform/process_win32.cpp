// Process, host and random source on Windows. See process.h.
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>
#include <shellapi.h>

#include "platform/process.h"
#include "platform/windows_text.h"

namespace qinghe::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(words[i]));
  ::LocalFree(words);
  return arguments;
}

long currentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

std::string hostNameFromOs() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (::GetComputerNameW(name, &size) == 0 || size == 0) return {};
  return toUtf8(std::wstring_view(name, size));
}

bool processIsRunning(long pid) {
  if (pid <= 0) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A process of another user may not be opened, but it exists.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = ::GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

bool fillRandomBytesFromOs(void* bytes, std::size_t size) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes), static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

RemovalOnSignal::RemovalOnSignal(const std::string&, const std::string&, const std::string&) {}
RemovalOnSignal::~RemovalOnSignal() = default;

void ignoreFileSizeLimitSignal() {}

}  // namespace qinghe::platform

namespace qinghe::platform {

bool isAloneInItsConsoleWindow() {
  // Only a console that the program also reads from can wait for a key.
  DWORD mode = 0;
  if (::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) == 0) return false;
  DWORD processes[2] = {};
  return ::GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace qinghe::platform
