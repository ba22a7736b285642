// Stop requests on POSIX: SIGINT and SIGTERM, blocked and awaited. See stop_request.h.
#include <pthread.h>
#include <signal.h>

#include "platform/stop_request.h"

namespace qinghe::platform {

namespace {

sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void holdStopRequests() {
  const sigset_t signals = stopSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void waitForStopRequest() {
  const sigset_t signals = stopSignals();
  int signal = 0;
  while (::sigwait(&signals, &signal) != 0) {
  }
}

}  // namespace qinghe::platform
