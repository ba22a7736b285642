#pragma once

#include <string>
#include <string_view>

namespace qinghe {

/// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits. A page
/// names the paper it was rendered from by this digest of the paper's bytes, so
/// that a later run can tell a page of the same paper from any other file.
std::string sha256Hex(std::string_view bytes);

}  // namespace qinghe
