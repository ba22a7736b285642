#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qinghe {

/// The number that `text` writes in decimal: one to `mostDigits` ASCII digits
/// and nothing else (no sign, no blank); nothing for any other text.
/// `mostDigits` is at most 19, so that every such number fits. Leading zeros
/// are read as digits like any other.
std::optional<std::uint64_t> decimalNumber(std::string_view text, std::size_t mostDigits);

}  // namespace qinghe
