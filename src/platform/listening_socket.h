#pragma once

#include <cstdint>

namespace qinghe::platform {

/// Sets up `socket`, an open TCP socket not bound yet (its native handle), so
/// that its bind refuses a port that another socket listens on, on every
/// platform, and a restart still binds at once beside the last run's
/// connections that are closing. POSIX: SO_REUSEADDR, which refuses a
/// listening port by itself; Windows: SO_EXCLUSIVEADDRUSE, since there
/// SO_REUSEADDR would let a second server take the port over. Returns 0, or
/// the system's error number when the option cannot be set (errno; Windows:
/// WSAGetLastError()).
int claimPortAlone(std::uintptr_t socket);

}  // namespace qinghe::platform
