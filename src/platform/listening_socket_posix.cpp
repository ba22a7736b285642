/*
 * Sets SO_REUSEADDR on the socket and returns errno, which is read right after the failed call.
 */
#include <sys/socket.h>

#include <cerrno>

#include "platform/listening_socket.h"

namespace qinghe::platform {

int claimPortAlone(std::uintptr_t socket) {
  const int on = 1;
  return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : errno;
}

}  // namespace qinghe::platform
