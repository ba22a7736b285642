#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qinghe {

/// Stored passwords are crypt(5) strings from libxcrypt; new ones are yescrypt
/// with the library's default cost and a fresh salt each time. The stored form
/// carries its own salt and method, so verification needs nothing else.

/// A new stored form of `password`, or nothing when the library could not make
/// a salt or a hash (no entropy source, for one).
std::optional<std::string> hashPassword(std::string_view password);

/// True when `stored` is a hash that libxcrypt accepts, as opposed to a plain
/// password typed into the table, which must never be compared as it stands.
bool isStoredPassword(std::string_view stored);

/// True when hashing `typed` with the salt of `stored` gives exactly `stored`.
/// The final comparison takes the same time wherever the two differ.
bool verifyPassword(std::string_view typed, std::string_view stored);

}  // namespace qinghe
