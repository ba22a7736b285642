/*
 * Answers membership from two sets: a name counts while it is stored and not marked as erased.
 */
#include "papers/name_set.h"

namespace qinghe {

bool NameSet::contains(std::string_view name) const {
  if (!stored_.contains(name)) return false;
  return erased_.empty() || !erased_.contains(std::string(name));
}

std::string_view NameSet::insert(std::string_view name) {
  const auto [stored, added] = stored_.insertAndView(name);
  if (!added && !erased_.empty()) erased_.erase(std::string(name));
  return stored;
}

void NameSet::erase(std::string_view name) {
  // Marking only stored names keeps erased_ a subset of stored_, so the subtraction in size()
  // cannot wrap.
  if (stored_.contains(name)) erased_.insert(std::string(name));
}

bool NameSet::operator==(const NameSet& other) const {
  // With equal sizes, finding this set's names in the other is enough; no check the other way is
  // needed.
  if (size() != other.size()) return false;
  bool same = true;
  stored_.forEach([&](std::string_view name) {
    if (same && contains(name) && !other.contains(name)) same = false;
  });
  return same;
}

}  // namespace qinghe
