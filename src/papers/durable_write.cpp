/*
 * Writes bytes through to a descriptor and flushes folder entries; writeAll neither syncs nor
 * closes the descriptor.
 */
#include "papers/durable_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qinghe {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    // If 3 of 10 bytes were written, the next pass offers the remaining 7.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

void syncDirectory(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace qinghe
