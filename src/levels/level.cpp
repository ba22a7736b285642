/*
 * Accepts a name only on an exact match; empty fails.
 */
#include "levels/level.h"

namespace qinghe {

bool isLevelName(std::string_view name) { return name == LEVEL_PRIMARY || name == LEVEL_MIDDLE || name == LEVEL_HIGH; }

}  // namespace qinghe
