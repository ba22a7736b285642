#pragma once

#include <string>
#include <string_view>

namespace qinghe {

// The two low-level steps of writing a file that must survive a crash whole,
// shared by the paper files and the account table: write every byte (a short
// write or EINTR is continued), and make a new directory entry durable.

/// Writes all of `bytes` to `fd`. False on an error (errno tells which).
bool writeAll(int fd, std::string_view bytes);

/// fsyncs the folder `folder`, so that a name just created in it survives a
/// crash. Failures are not reported: the file is complete under its name.
void syncDirectory(const std::string& folder);

}  // namespace qinghe
