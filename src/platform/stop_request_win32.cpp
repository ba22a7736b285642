// Stop requests on Windows: the console's control events. See stop_request.h.
#include <windows.h>

#include "platform/stop_request.h"

namespace qinghe::platform {

namespace {

HANDLE stopRequested = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  ::SetEvent(stopRequested);
  // The system ends the program as soon as this returns from a close, log-off
  // or shut-down event: it waits here, and the program ends first, having
  // finished what was under way (or the system ends it after its grace time).
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void holdStopRequests() {
  if (stopRequested == nullptr) stopRequested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void waitForStopRequest() { ::WaitForSingleObject(stopRequested, INFINITE); }

}  // namespace qinghe::platform
