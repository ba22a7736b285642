#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qinghe {

/// The three kinds of work line, tested in this order.
enum class WorkLineKind { Logout, Switch, Count };

/// A classified work line. For Switch, `argument` is the trimmed text after the
/// prefix "切换为"; for Count it is the trimmed line; for Logout it is empty.
struct WorkLine {
  WorkLineKind kind;
  std::string argument;
};

/// Classifies one raw work line (line feed already removed).
WorkLine classifyWorkLine(std::string_view line);

/// Classifies a work line too long to be kept (text/input_line.h) by `start`,
/// its first bytes. No one types such a line, so it is the input it begins
/// as, left unusable: a switch when its trimmed start begins with the switch
/// prefix, else a count, either with an empty argument, which names no level
/// and no number; never a logout.
WorkLine classifyOverlongWorkLine(std::string_view start);

/// The standard decimal conversion of a count: leading white space skipped, an
/// optional sign, then at least one ASCII digit; what follows the digits is
/// ignored. Nothing when no digit follows or the value does not fit in a signed
/// 32-bit integer.
std::optional<int> parseCount(std::string_view text);

}  // namespace qinghe
