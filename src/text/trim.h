#pragma once

#include <string>
#include <string_view>

namespace qinghe {

/// Removes every leading and trailing blank, tab, line feed and carriage return.
/// Vertical tab, form feed and the full-width blank stay. The dialogue trims
/// its work lines and the level it is asked to switch to with it.
std::string trim(std::string_view text);

}  // namespace qinghe
