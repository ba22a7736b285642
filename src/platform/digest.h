#pragma once

#include <array>
#include <string_view>

namespace qinghe::platform {

/// The 32 bytes of the SHA-256 digest of `bytes`, from the system's
/// cryptographic library (OpenSSL's libcrypto on Linux, BCrypt on Windows),
/// which is maintained and tested far beyond what we could do here. A failure
/// of that library (it has no way to fail on these inputs short of a broken
/// installation) ends the program, since no answer would be right.
std::array<unsigned char, 32> sha256(std::string_view bytes);

}  // namespace qinghe::platform
