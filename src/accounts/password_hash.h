#pragma once

#include <cstdint>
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

/// True when `stored` is a complete hash of a method that libxcrypt considers
/// current (yescrypt, gost-yescrypt, scrypt, sha512crypt, bcrypt), as opposed to
/// a plain password typed into the table, which must never be compared as it
/// stands, or a bare setting without its hash. Checks the shape only: no hashing.
bool isStoredPassword(std::string_view stored);

/// A stored form of the same method, cost and salt as `stored` whose hash part
/// is altered, so that no password is known to hash to it: verifying against it
/// costs what verifying against `stored` costs. Login verifies an unknown user
/// name's password against one, so that the time of a refusal does not tell
/// which names the table holds. Empty when `stored` is no stored password.
std::string unmatchableHashLike(std::string_view stored);

/// What verifying a password against `stored` costs, in nanoseconds of one
/// core of the computer the figures were measured on, read from the method and
/// cost parameters that the stored form carries (yescrypt and scrypt: N times
/// r times p; sha512crypt: its rounds; bcrypt: two to the power of its cost),
/// without hashing. Exact in its ratios within one method and close (within
/// some tens of percent) between methods: enough to tell which of a table's
/// accounts is the slowest to verify. 0 when `stored` is no stored password or
/// its parameters cannot be read.
std::uint64_t verificationCostOf(std::string_view stored);

/// True when hashing `typed` with the salt of `stored` gives exactly `stored`.
/// The final comparison takes the same time wherever the two differ.
bool verifyPassword(std::string_view typed, std::string_view stored);

}  // namespace qinghe
