/*
 * Sets SO_EXCLUSIVEADDRUSE on the socket; Winsock reports a failure through WSAGetLastError(), not
 * errno, and takes the value as const char*.
 */
#include <winsock2.h>

#include "platform/listening_socket.h"

namespace qinghe::platform {

int claimPortAlone(std::uintptr_t socket) {
  const BOOL on = TRUE;
  return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0
             ? 0
             : ::WSAGetLastError();
}

}  // namespace qinghe::platform
